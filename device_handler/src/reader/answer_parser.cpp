#include "reader/answer_parser.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "reader/read_queue.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr const char* kProcessLabel = "ProcessCmdString";
constexpr const char* kParseLabel = "GetReadCmd";

constexpr char kEsc = 0x1B;
constexpr char kBel = 0x07;
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// Stands for a byte beyond the end of the text when the header is examined.
constexpr int kEndOfText = -1;

// After the ";" of a module identifier the printer may send this text, which
// still belongs to the identifier.
constexpr char kIdContinuation[] = "$MOD$ ELJ";
constexpr std::size_t kIdContinuationLength = sizeof kIdContinuation - 1;

struct NamedType {
    DWORD type;
    const char* name;
};

constexpr NamedType kTypeNames[] = {
    {0x2174, "control point"},
    {0x217A, "global printer status"},
    {0x2272, "MSR track/MICR"},
    {0x2274, "width of document"},
    {0x227A, "special printer messages"},
    {0x2372, "state of MSR track write"},
    {0x237A, "printing unit parameters"},
    {0x2974, "control point II"},
    {kTypeModuleId, "module / data ID"},
};

// The three-letter short answers; case matters.
constexpr const char* kThreeLetterAnswers[] = {"MOD", "Mod", "mod", "MIC", "MSR",
                                               "FRM", "Frm", "FNT", "PGA", "USB"};
// First letters, and first letter pairs, that may still grow into a known
// header when the text ends behind them.
constexpr char kFirstLetters[] = {'I', 'U', 'P', 'M', 'm', 'F', kBel};
constexpr const char* kLetterPairs[] = {"MO", "US", "FR", "Fr", "MS", "PG", "Mo", "MI", "mo", "FN"};

std::atomic<ParseAllocationFailer> allocationFailer{nullptr};

bool AllocationFails(ParseAllocation what) {
    const ParseAllocationFailer failer = allocationFailer.load(std::memory_order_relaxed);
    return failer != nullptr && failer(what);
}

// The first 64 bytes of the text at a position, terminated, for the "%.64s"
// fields of the traces. Copied only when the trace level would show them.
class TextAt {
  public:
    TextAt(int level, const char* text, std::size_t length, std::size_t position) {
        shown_[0] = '\0';
        if (TraceEnabled(level) && position < length) {
            const std::size_t n = std::min<std::size_t>(length - position, kShown);
            std::memcpy(shown_, text + position, n);
            shown_[n] = '\0';
        }
    }
    const char* c_str() const { return shown_; }

  private:
    static constexpr std::size_t kShown = 64;
    char shown_[kShown + 1];
};

int ByteAt(const char* text, std::size_t length, std::size_t position) {
    return position < length ? static_cast<unsigned char>(text[position]) : kEndOfText;
}

// The position of the first `c` at or behind `from`, or `length` when there is none.
std::size_t FindByte(const char* text, std::size_t from, std::size_t length, char c) {
    if (from >= length) {
        return length;
    }
    const void* found = std::memchr(text + from, c, length - from);
    return found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - text)
                            : length;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIntermediate(char c) {
    return c >= 0x20 && c <= 0x2F;
}
bool IsFinal(char c) {
    return c >= 0x70 && c <= 0x7E;
}

enum class HeaderKind { kControl, kIdentifier, kShort, kUnfinished, kUnknown };

struct Header {
    HeaderKind kind;
    DWORD type = 0;
    std::size_t length = 0;  // bytes behind the ESC
};

// Recognizes the header behind the ESC at `esc`.
Header MatchHeader(const char* text, std::size_t length, std::size_t esc) {
    const int b1 = ByteAt(text, length, esc + 1);
    const int b2 = ByteAt(text, length, esc + 2);
    const int b3 = ByteAt(text, length, esc + 3);
    if (b1 == '[') {
        return {HeaderKind::kControl, 0, 1};
    }
    if (b1 == 'I' && b2 == 'D') {
        return {HeaderKind::kIdentifier, kTypeModuleId, 2};
    }
    if (b1 == kBel && b2 == 'L') {
        return {HeaderKind::kShort, static_cast<DWORD>(b1 << 8 | b2), 2};
    }
    for (const char* letters : kThreeLetterAnswers) {
        if (b1 == letters[0] && b2 == letters[1] && b3 == letters[2]) {
            return {HeaderKind::kShort, static_cast<DWORD>(b1 << 16 | b2 << 8 | b3), 3};
        }
    }
    bool unfinished = b1 == kEndOfText;
    if (!unfinished && b2 == kEndOfText) {
        unfinished = std::find(std::begin(kFirstLetters), std::end(kFirstLetters), b1) !=
                     std::end(kFirstLetters);
    }
    if (!unfinished && b3 == kEndOfText) {
        for (const char* pair : kLetterPairs) {
            unfinished = unfinished || (b1 == pair[0] && b2 == pair[1]);
        }
    }
    return {unfinished ? HeaderKind::kUnfinished : HeaderKind::kUnknown};
}

// The value of a parameter made of decimal digits. The printer writes a
// signed 32-bit value as its unsigned pattern (4294867296 stands for
// -100000), so a number up to 4294967295 is taken as that 32-bit pattern; a
// larger one is out of range and saturates at 2147483647. No digits give 0.
LONG ParameterValue(const char* digits, std::size_t count) {
    constexpr std::uint64_t kMaxPattern = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(digits[i] - '0');
        if (value > kMaxPattern) {
            return std::numeric_limits<LONG>::max();
        }
    }
    return static_cast<LONG>(static_cast<std::uint32_t>(value));
}

// Completes one parameter: stored while there is room, counted in any case.
void AddParameter(ReadQueue* entry, const char* digits, std::size_t count) {
    const DWORD index = entry->dwNoOfParams;
    if (index < kMaxParams) {
        entry->alParam[index] = ParameterValue(digits, count);
        NORVIK_TRACE(4, kTracePlain, kParseLabel, "Param[%u]: %d", index, entry->alParam[index]);
    }
    if (entry->dwNoOfParams < std::numeric_limits<DWORD>::max()) {
        ++entry->dwNoOfParams;
    }
}

// Appends bytes to the entry's data, which always ends with a zero byte.
bool AppendData(ReadQueue* entry, const char* bytes, std::size_t count) {
    const bool first = entry->pcData == nullptr;
    const std::size_t newLength = static_cast<std::size_t>(entry->dwDataLen) + count;
    char* data = nullptr;
    if (newLength < std::numeric_limits<DWORD>::max() &&
        !AllocationFails(first ? ParseAllocation::kFirstData : ParseAllocation::kMoreData)) {
        data = static_cast<char*>(first ? std::malloc(newLength + 1)
                                        : std::realloc(entry->pcData, newLength + 1));
    }
    if (data == nullptr) {
        NORVIK_TRACE(1, kTraceSystemError, kParseLabel,
                     first ? "Malloc: not enough memory (%zu)" : "Realloc: not enough memory (%zu)",
                     newLength + 1);
        return false;
    }
    std::memcpy(data + entry->dwDataLen, bytes, count);
    data[newLength] = '\0';
    entry->pcData = data;
    entry->dwDataLen = static_cast<DWORD>(newLength);
    return true;
}

enum class Outcome { kComplete, kMayBeIncomplete, kNeedMore };

// How a module identifier stands once its ";" has been seen, judged by the
// `rest` bytes behind the scan: it may go on with "$MOD$ ELJ".
Outcome JudgeIdentifierEnd(const char* rest, std::size_t n, std::size_t count,
                           std::size_t* continuation) {
    *continuation = 0;
    if (n > kIdContinuationLength - 1) {
        if (std::memcmp(rest, kIdContinuation, kIdContinuationLength) == 0) {
            *continuation = kIdContinuationLength;
        }
        return Outcome::kComplete;
    }
    if (n == 0) {
        return count == 0 ? Outcome::kComplete : Outcome::kMayBeIncomplete;
    }
    // A rest that is the start of the continuation may still become it.
    return std::memcmp(rest, kIdContinuation, n) == 0 ? Outcome::kNeedMore : Outcome::kComplete;
}

void QueueEntry(PRT* hPrt, ReadQueue** pending) {
    ReadQueue* const entry = *pending;
    *pending = nullptr;
    InsertReadQueueEntry(hPrt, entry);
}

void DropEntry(ReadQueue** pending) {
    DeleteReadQueueEntry(*pending);
    *pending = nullptr;
}

// Starts a new answer at the next ESC. Returns kParseDone with `*pending` set
// when an answer with parameters or data has begun; any other result ends
// this call.
DWORD BeginAnswer(PRT* hPrt, const char* text, std::size_t length, std::size_t* position,
                  ReadQueue** pending) {
    *position = FindByte(text, *position, length, kEsc);
    if (*position == length) {
        NORVIK_TRACE(4, kTracePlain, kParseLabel, "No command in command string");
        return kParseNoAnswer;
    }

    const Header header = MatchHeader(text, length, *position);
    if (header.kind == HeaderKind::kUnfinished) {
        NORVIK_TRACE(4, kTracePlain, kParseLabel, "Insufficant command \"%.64s\"",
                     TextAt(4, text, length, *position).c_str());
        return kParseNeedMore;
    }
    if (header.kind == HeaderKind::kUnknown) {
        NORVIK_TRACE(4, kTracePlain, kParseLabel, "No command in command string\"%.64s\"",
                     TextAt(4, text, length, *position).c_str());
        ++*position;
        return kParseNoAnswer;
    }

    ReadQueue* entry = nullptr;
    if (!AllocationFails(ParseAllocation::kEntry)) {
        entry = new (std::nothrow) ReadQueue{};
    }
    if (entry == nullptr) {
        NORVIK_TRACE(1, kTraceSystemError, kParseLabel, "Not enough memory (%zu)",
                     sizeof(ReadQueue));
        return kParseNoEntryMemory;
    }
    NORVIK_TRACE(4, kTracePlain, kParseLabel,
                 "%zu bytes allocated for struct ReadQueue (address 0x%x).", sizeof(ReadQueue),
                 TraceAddress(entry));
    *pending = entry;

    if (header.kind != HeaderKind::kControl) {
        entry->dwType = header.type;
        NORVIK_TRACE(4, kTracePlain, kParseLabel, "Type 0x%x", entry->dwType);
    }
    *position += 1 + header.length;
    if (header.kind == HeaderKind::kShort) {
        QueueEntry(hPrt, pending);
        return kParseDone;
    }
    if (header.kind == HeaderKind::kIdentifier) {
        // No parameters; the data part starts right behind the header.
        entry->dwState |= kStateParamsComplete | kStateDataStarted;
    }
    return kParseDone;
}

// Scans the parameters of a control sequence up to its intermediate and
// final byte. Returns kParseDone when they are complete; else the entry stays
// pending (kParseNeedMore) or has been dropped (kParseNoAnswer).
DWORD ScanParameters(const char* text, std::size_t length, std::size_t* position,
                     ReadQueue** pending) {
    ReadQueue* const entry = *pending;
    std::size_t numberStart = *position;
    std::size_t scan = *position;
    while (scan < length) {
        const char c = text[scan];
        if (IsDigit(c)) {
            ++scan;
        } else if (c == ';') {
            AddParameter(entry, text + numberStart, scan - numberStart);
            ++scan;
            numberStart = scan;
            *position = scan;
        } else if (IsIntermediate(c) && scan + 1 < length && IsFinal(text[scan + 1])) {
            entry->dwType = static_cast<DWORD>(c) << 8 | static_cast<unsigned char>(text[scan + 1]);
            NORVIK_TRACE(4, kTracePlain, kParseLabel, "Type 0x%x", entry->dwType);
            AddParameter(entry, text + numberStart, scan - numberStart);
            entry->dwState |= kStateParamsComplete;
            *position = scan + 2;
            return kParseDone;
        } else if (IsIntermediate(c) && scan + 1 == length) {
            // The final byte may come with the next read.
            break;
        } else {
            NORVIK_TRACE(4, kTracePlain, kParseLabel, "Bad command. Free read queue entry (0x%x)",
                         TraceAddress(entry));
            DropEntry(pending);
            return kParseNoAnswer;
        }
    }
    // The unfinished number (and an intermediate byte behind it) stays behind
    // the position, to be offered again with the next bytes.
    NORVIK_TRACE(4, kTracePlain, kParseLabel, "Insufficant command \"%.64s\"",
                 TextAt(4, text, length, *position).c_str());
    return kParseNeedMore;
}

// Continues an answer whose parameters are complete: the start of its data
// part, the data up to the end mark, and the decision whether it is complete.
DWORD FinishAnswer(PRT* hPrt, const char* text, std::size_t length, std::size_t* position,
                   ReadQueue** pending, bool callTextWasEmpty) {
    ReadQueue* const entry = *pending;
    std::size_t pos = *position;
    Outcome outcome = Outcome::kComplete;
    std::size_t count = 0;

    bool hasData = (entry->dwState & kStateDataStarted) != 0;
    if (!hasData) {
        if (pos == length) {
            if (!callTextWasEmpty) {
                // An STX may still come with the next read.
                return kParseMayBeIncomplete;
            }
        } else if (text[pos] == kStx) {
            entry->dwState |= kStateDataStarted;
            *position = ++pos;
            hasData = true;
        }
    }

    if (hasData) {
        const bool isId = entry->dwType == kTypeModuleId;
        std::size_t scanEnd = pos;
        if ((entry->dwState & kStateDataEnded) == 0) {
            const std::size_t at = FindByte(text, pos, length, isId ? ';' : kEtx);
            if (at < length) {
                entry->dwState |= kStateDataEnded;
                count = at - pos + (isId ? 1 : 0);  // the ";" is data, ETX is not
                scanEnd = at + 1;
            } else {
                count = length - pos;
                scanEnd = length;
            }
        }

        if ((entry->dwState & kStateDataEnded) == 0) {
            outcome = Outcome::kNeedMore;
        } else if (isId) {
            std::size_t continuation = 0;
            outcome = JudgeIdentifierEnd(text + scanEnd, length - scanEnd, count, &continuation);
            count += continuation;
            scanEnd += continuation;
        }

        if (count > 0) {
            if (!AppendData(entry, text + pos, count)) {
                DropEntry(pending);
                *position = scanEnd;
                return kParseNoDataMemory;
            }
            *position = scanEnd;
        }
    }

    switch (outcome) {
        case Outcome::kComplete:
            NORVIK_TRACE(5, kTracePlain, kParseLabel,
                         "Command complete. Add entry at the end of the read queue");
            QueueEntry(hPrt, pending);
            return kParseDone;
        case Outcome::kMayBeIncomplete:
            NORVIK_TRACE(4, kTracePlain, kParseLabel, "ESC ID command may be incomplete");
            return kParseMayBeIncomplete;
        case Outcome::kNeedMore:
            break;
    }
    NORVIK_TRACE(4, kTracePlain, kParseLabel, "Insufficant command");
    return kParseNeedMore;
}

}  // namespace

const char* AnswerTypeName(DWORD type) {
    for (const NamedType& named : kTypeNames) {
        if (named.type == type) {
            return named.name;
        }
    }
    return "";
}

DWORD GetReadCmd(PRT* hPrt, const char* text, std::size_t length, std::size_t* position,
                 ReadQueue** pending) {
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    *position = std::min(*position, length);
    const bool callTextWasEmpty = *position == length;

    if (*pending == nullptr) {
        const DWORD begun = BeginAnswer(hPrt, text, length, position, pending);
        if (begun != kParseDone || *pending == nullptr) {
            return begun;
        }
    }
    if (((*pending)->dwState & kStateParamsComplete) == 0) {
        const DWORD scanned = ScanParameters(text, length, position, pending);
        if (scanned != kParseDone) {
            return scanned;
        }
    }
    return FinishAnswer(hPrt, text, length, position, pending, callTextWasEmpty);
}

DWORD ProcessCmdString(PRT* hPrt, const char* text, std::size_t length, std::size_t* processed,
                       ReadQueue** pending, std::size_t* calls) {
    std::size_t callCount = 0;
    if (calls == nullptr) {
        calls = &callCount;
    }
    *calls = 0;
    *processed = 0;
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    if (length == 0) {
        NORVIK_TRACE(4, kTracePlain, kProcessLabel, "Check if the last command is complete");
        std::size_t position = 0;
        ++*calls;
        const DWORD result = GetReadCmd(hPrt, text, 0, &position, pending);
        NORVIK_TRACE(5, kTracePlain, kProcessLabel, "Return of GetReadCmd(): %u", result);
        return result;
    }

    NORVIK_TRACE(4, kTracePlain, kProcessLabel, "ProcessCmdString: \"%.64s\"",
                 TextAt(4, text, length, 0).c_str());
    std::size_t position = 0;
    DWORD result = kParseDone;
    while (position < length) {
        NORVIK_TRACE(5, kTracePlain, kProcessLabel,
                     "Processed number of byte: %zu, next part of command string: \"%.64s\"",
                     *processed, TextAt(5, text, length, position).c_str());
        const std::size_t before = position;
        ++*calls;
        result = GetReadCmd(hPrt, text, length, &position, pending);
        *processed += position - before;
        NORVIK_TRACE(5, kTracePlain, kProcessLabel,
                     "Return code of GetReadCmd(): %u, new processed number of byte: %zu, new "
                     "next part of command string: \"%.64s\"",
                     result, *processed, TextAt(5, text, length, position).c_str());
        if (ParseNeedsMoreBytes(result)) {
            NORVIK_TRACE(5, kTracePlain, kProcessLabel,
                         "We have to read more to get all of the last command");
            return result;
        }
        if (result == kParseNoEntryMemory) {
            return result;
        }
    }
    return result;
}

void SetParseAllocationFailer(ParseAllocationFailer failer) {
    allocationFailer.store(failer, std::memory_order_relaxed);
}

}  // namespace norvik
