// The read thread's buffer: the bytes of each port read are appended behind
// the text carried over from the previous pass, the parser runs over the
// whole, and what it could not yet take is moved to the buffer's start. The
// buffer also holds the pending entry and the counters that give up an
// answer that never completes.
//
// Use per port read:
//   DWORD length = buffer.FreeCapacity();
//   DWORD result = ReadPrinterInf(prt, buffer.FreeSpace(), &length);
//   (a result other than 0 and 1460 ends the thread as broken)
//   result = buffer.Process(prt, length, result);
//   (kParseNoEntryMemory ends the thread; 24 and 1237 ask for a quick reread)
#pragma once

#include <cstddef>

#include "api/prt_record.h"
#include "qtl/win_types.h"

namespace norvik {

class ReadBuffer {
  public:
    // Bytes of answer text; one more byte holds a terminating zero.
    static constexpr std::size_t kSize = 1024;
    // Give-up thresholds: passes that needed more bytes, and those among
    // them in which the port delivered nothing.
    static constexpr unsigned kMaxIncompletePasses = 100;
    static constexpr unsigned kMaxEmptyIncompletePasses = 5;

    ReadBuffer() = default;
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;
    // Frees a pending entry.
    ~ReadBuffer();

    // Where the next port read puts its bytes, and how many fit there.
    char* FreeSpace() { return text_ + fill_; }
    DWORD FreeCapacity() const { return static_cast<DWORD>(kSize - fill_); }

    // Takes the `delivered` bytes that a port read with the result
    // `readResult` (0 or 1460) put at FreeSpace(), runs a parser pass when
    // there is anything to parse, and carries unfinished text over. Returns
    // the pass result, or `readResult` when no pass ran. Traces under the
    // label "ReadThread".
    DWORD Process(PRT* hPrt, std::size_t delivered, DWORD readResult);

    // Bytes carried over to the next pass.
    std::size_t FillLevel() const { return fill_; }
    const ReadQueue* Pending() const { return pending_; }

    // Drops the carried text and frees a pending entry.
    void Clear();

  private:
    // Ends an answer that never completes: it is dropped, unless it is an
    // identifier that is whole and only its continuation was awaited.
    void GiveUp(PRT* hPrt);

    char text_[kSize + 1] = {};
    std::size_t fill_ = 0;
    ReadQueue* pending_ = nullptr;
    unsigned incompletePasses_ = 0;
    unsigned emptyIncompletePasses_ = 0;
};

}  // namespace norvik
