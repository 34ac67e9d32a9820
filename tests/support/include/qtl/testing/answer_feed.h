// Test driver for the answer parser: feeds byte streams through a ReadBuffer
// as the read thread does (one port read per piece, carry-over between
// passes) and takes the queued answers out of the record's read queue.
#pragma once

#include <algorithm>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/prt_record.h"
#include "reader/answer_parser.h"
#include "reader/read_buffer.h"
#include "reader/read_queue.h"

namespace norvik::testing {

// One answer as PrtRead would deliver it.
struct Answer {
    DWORD type = 0;
    std::vector<LONG> params;  // the stored parameters
    DWORD noOfParams = 0;      // the counted parameters
    std::string data;
    bool operator==(const Answer&) const = default;
};

inline void PrintTo(const Answer& a, std::ostream* os) {
    *os << "{type 0x" << std::hex << a.type << std::dec << ", params [";
    for (LONG p : a.params) {
        *os << p << ' ';
    }
    *os << "], count " << a.noOfParams << ", data \"";
    for (char c : a.data) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E) {
            *os << "\\x" << std::hex << static_cast<int>(b) << std::dec;
        } else {
            *os << c;
        }
    }
    *os << "\"}";
}

// Takes every queued answer out of the record's queue, oldest first.
inline std::vector<Answer> DrainQueue(PRT& prt) {
    std::vector<Answer> answers;
    std::lock_guard lock(prt.hQueueLock);
    while (const ReadQueue* entry = prt.pFirstEntry) {
        Answer a;
        a.type = entry->dwType;
        const DWORD stored = std::min<DWORD>(entry->dwNoOfParams, kMaxParams);
        a.params.assign(entry->alParam, entry->alParam + stored);
        a.noOfParams = entry->dwNoOfParams;
        if (entry->pcData != nullptr) {
            a.data.assign(entry->pcData, entry->dwDataLen);
        }
        answers.push_back(std::move(a));
        DeleteFirstReadQueueEntry(&prt, false);
    }
    return answers;
}

// A handle record with a read buffer, fed one port read at a time.
class AnswerFeed {
  public:
    ~AnswerFeed() { DrainQueue(prt_); }

    // Delivers `bytes` as one port read, or as several when they do not fit
    // into the free space of the buffer. Empty bytes make one empty read.
    DWORD Read(std::string_view bytes) {
        do {
            const std::size_t n = std::min<std::size_t>(bytes.size(), buffer_.FreeCapacity());
            std::memcpy(buffer_.FreeSpace(), bytes.data(), n);
            last_ = buffer_.Process(&prt_, n, 0);
            bytes.remove_prefix(n);
        } while (!bytes.empty());
        return last_;
    }

    // Empty reads while an answer is unfinished, as the read thread makes
    // them when the line stays quiet: enough to complete or give it up.
    void Finish() {
        for (unsigned i = 0; i <= ReadBuffer::kMaxEmptyIncompletePasses + 1; ++i) {
            if (buffer_.Pending() == nullptr && buffer_.FillLevel() == 0) {
                break;
            }
            last_ = buffer_.Process(&prt_, 0, 0);
        }
    }

    std::vector<Answer> Answers() { return DrainQueue(prt_); }

    PRT& Record() { return prt_; }
    ReadBuffer& Buffer() { return buffer_; }
    DWORD LastResult() const { return last_; }

  private:
    PRT prt_;
    ReadBuffer buffer_;
    DWORD last_ = 0;
};

// Feeds the pieces as consecutive port reads, finishes, and returns the answers.
inline std::vector<Answer> FeedPieces(const std::vector<std::string_view>& pieces) {
    AnswerFeed feed;
    for (std::string_view piece : pieces) {
        feed.Read(piece);
    }
    feed.Finish();
    return feed.Answers();
}

// Writes answer streams readably: <ESC>, <BEL>, <STX>, <ETX> and <NUL> stand
// for their bytes.
inline std::string Stream(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNames[] = {{"<ESC>", '\x1b'},
                                                                   {"<BEL>", '\x07'},
                                                                   {"<STX>", '\x02'},
                                                                   {"<ETX>", '\x03'},
                                                                   {"<NUL>", '\0'}};
    std::string out;
    while (!text.empty()) {
        bool named = false;
        for (const auto& [name, byte] : kNames) {
            if (text.starts_with(name)) {
                out.push_back(byte);
                text.remove_prefix(name.size());
                named = true;
                break;
            }
        }
        if (!named) {
            out.push_back(text.front());
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace norvik::testing
