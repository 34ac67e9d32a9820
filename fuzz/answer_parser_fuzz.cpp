// Fuzz target for the printer answer parser: the input is a byte stream as
// the port might deliver it, cut into reads at places chosen by its first two
// bytes. Every stream is fed cut into pieces, through the read buffer as the
// read thread does; a stream that fits into one read (1024 bytes) is fed
// whole too, and both must give the same answers. For short inputs whose
// first byte is 0xFF every trace is switched on (to /dev/null), so that the
// traces' views of arbitrary bytes are exercised too; only for those, since
// writing trace lines costs far more than parsing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "qtl/testing/answer_feed.h"
#include "reader/read_buffer.h"
#include "settings/settings.h"

namespace {

using norvik::ReadBuffer;
using norvik::testing::Answer;
using norvik::testing::AnswerFeed;

// Pieces per stream when whole and cut feeding are compared. The read
// thread gives an answer up after more than 100 passes on it, which a
// stream cut into more pieces could reach while the whole stream does not.
constexpr std::size_t kMaxComparedPieces = 64;

// Longest input that is parsed with every trace switched on.
constexpr std::size_t kMaxTracedInput = 256;

// A small deterministic generator for the cut places.
class Cuts {
  public:
    explicit Cuts(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    std::uint32_t state_;
};

// Cuts the stream into pieces of 1 to 2 * mean bytes; the last of at most
// `maxPieces` pieces takes the rest.
std::vector<std::string_view> CutIntoPieces(std::string_view stream, std::uint32_t seed,
                                            std::size_t mean, std::size_t maxPieces) {
    Cuts cuts(seed);
    std::vector<std::string_view> pieces;
    while (!stream.empty()) {
        std::size_t length = 1 + cuts.Next() % (2 * mean);
        if (pieces.size() + 1 >= maxPieces || length > stream.size()) {
            length = stream.size();
        }
        pieces.push_back(stream.substr(0, length));
        stream.remove_prefix(length);
    }
    return pieces;
}

std::vector<Answer> Feed(const std::vector<std::string_view>& pieces) {
    AnswerFeed feed;
    for (std::string_view piece : pieces) {
        feed.Read(piece);
        if (feed.Buffer().FillLevel() >= ReadBuffer::kSize) {
            std::abort();  // the carried text must always leave room
        }
    }
    feed.Finish();
    return feed.Answers();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QTL_DEBUG_OUTPUT", "/dev/null", 1);
    setenv("QTL_EVENTLOG", "/dev/null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint32_t seed = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    norvik::GlobalSettings().traceLevel = data[0] == 0xFF && size <= kMaxTracedInput ? 5 : 0;
    const std::string_view stream(reinterpret_cast<const char*>(data + 2), size - 2);

    if (stream.size() > ReadBuffer::kSize) {
        // Too long to compare with a single read: memory safety only, with
        // pieces of 1 to 64 bytes.
        Feed(CutIntoPieces(stream, seed, 1 + seed % 32, stream.size()));
        return 0;
    }
    // The mean piece length follows the stream length, so that short and
    // long streams both get about as many cuts as may be compared.
    const std::vector<Answer> inPieces = Feed(
        CutIntoPieces(stream, seed, stream.size() / kMaxComparedPieces + 1, kMaxComparedPieces));
    const std::vector<Answer> whole = Feed({stream});
    if (inPieces != whole) {
        std::abort();
    }
    return 0;
}
