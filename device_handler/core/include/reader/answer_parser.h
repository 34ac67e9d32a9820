// The parser of the printer's answers. The read thread hands it the bytes
// collected so far; it turns every complete answer into a ReadQueue entry and
// queues it, keeps an answer that is still arriving as the pending entry, and
// reports how many bytes it consumed so that the rest can be carried over.
//
// Answer forms (ESC 0x1B, BEL 0x07, STX 0x02, ETX 0x03):
//   ESC [ params I F [STX data ETX]   type I * 256 + F (I 0x20-0x2F, F 0x70-0x7E)
//   ESC I D data ;                    type 0x4944, the ";" belongs to the data
//   ESC BEL L, ESC M O D, ...         short answers, the letters' codes
//
// The text is given with its length. It ends at that length, and a zero byte
// inside it is an ordinary byte: skipped as noise outside an answer, kept as
// data inside a data part. The parser never reads at or beyond the length.
// Parameters are decimal numbers; one up to 4294967295 is taken as the 32-bit
// pattern of a signed value (4294867296 stands for -100000), a larger one is
// stored as 2147483647.
#pragma once

#include <cstddef>

#include "api/prt_record.h"
#include "qtl/win_types.h"

namespace norvik {

// Results of ProcessCmdString and GetReadCmd.
// An answer was completed and queued, or nothing more is to be done.
inline constexpr DWORD kParseDone = 0;
// No answer at this place: noise, an unknown header or a bad parameter text.
inline constexpr DWORD kParseNoAnswer = 11;
// More bytes are needed: the header, the parameters or the data part is unfinished.
inline constexpr DWORD kParseNeedMore = 24;
// The answer may be complete, but more bytes may still belong to it.
inline constexpr DWORD kParseMayBeIncomplete = 1237;
// The data part was not stored for lack of memory; the answer is dropped.
inline constexpr DWORD kParseNoDataMemory = 8;
// A new entry could not be allocated: the read thread must end.
inline constexpr DWORD kParseNoEntryMemory = 14;

// True for the two results that ask the caller for more bytes.
inline bool ParseNeedsMoreBytes(DWORD result) {
    return result == kParseNeedMore || result == kParseMayBeIncomplete;
}

// Type of the module / data identifier ESC I D ... ;
inline constexpr DWORD kTypeModuleId = 0x4944;
// Type of the loader's ready-to-load answer ESC M O D.
inline constexpr DWORD kTypeReadyToLoad = 0x4D4F44;

// The name of an answer type as the entry traces show it, or "" for a type
// without a name.
const char* AnswerTypeName(DWORD type);

// One pass over `text` (`length` bytes): calls GetReadCmd until the text is
// used up or an answer needs more bytes, and returns the last result.
// `*processed` gets the number of bytes consumed from the start of the text;
// the bytes behind it have to be offered again, followed by new ones. A pass
// over an empty text finishes a pending answer that can be complete without
// further bytes. `*pending` carries an unfinished answer from pass to pass.
// `*calls`, when given, gets the number of GetReadCmd calls of the pass: more
// than one means that an unfinished answer at its end began in this pass.
DWORD ProcessCmdString(PRT* hPrt, const char* text, std::size_t length, std::size_t* processed,
                       ReadQueue** pending, std::size_t* calls = nullptr);

// Parses at most one answer from `*position` on, moving `*position` behind
// what it consumed. Complete answers go to InsertReadQueueEntry.
DWORD GetReadCmd(PRT* hPrt, const char* text, std::size_t length, std::size_t* position,
                 ReadQueue** pending);

// The allocations of the parser, which tests can make fail.
enum class ParseAllocation { kEntry, kFirstData, kMoreData };
// Returns true when the allocation is to fail; null restores normal allocation.
using ParseAllocationFailer = bool (*)(ParseAllocation);
void SetParseAllocationFailer(ParseAllocationFailer failer);

}  // namespace norvik
