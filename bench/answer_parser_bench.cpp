// Throughput of the printer answer parser as the read thread drives it: a
// long stream of mixed answers (status answers, answers with data parts,
// module identifiers, short answers, a little noise) is delivered in reads of
// 1 to 64 bytes through the read buffer, and the queue is emptied after every
// read as PrtRead would. Streams of 1 KiB, 1 MiB and 16 MiB show whether the
// cost per byte stays flat with the length of the stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/prt_record.h"
#include "reader/read_buffer.h"
#include "reader/read_queue.h"
#include "settings/settings.h"

namespace {

using norvik::ReadBuffer;

constexpr char kEsc = '\x1b';

class Random {
  public:
    explicit Random(std::uint32_t seed) : state_(seed) {}
    std::uint32_t Next(std::uint32_t bound) {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_ % bound;
    }

  private:
    std::uint32_t state_;
};

struct MixedStream {
    std::string bytes;
    std::vector<std::size_t> readEnds;  // where each read ends
    std::size_t answers = 0;
};

// Builds a stream of about `size` bytes of whole answers and the places
// where the port cuts it.
MixedStream MakeStream(std::size_t size) {
    MixedStream s;
    Random random(12345);
    const std::string esc(1, kEsc);
    while (s.bytes.size() < size) {
        switch (random.Next(7)) {
            case 0:
                s.bytes += esc + "[" + std::to_string(random.Next(100000)) + "!z";
                break;
            case 1:
                s.bytes += esc + "[1;" + std::to_string(random.Next(5000)) + ";3\"t";
                break;
            case 2:
                s.bytes += esc + "[" + std::to_string(random.Next(9)) + "!t\x02" +
                           std::string(20 + random.Next(40), 'd') + "\x03";
                break;
            case 3:
                s.bytes += esc + "ID$MOD$ 230101 1130 QTL7300.MOD W32;$MOD$ ELJ";
                break;
            case 4:
                s.bytes += esc + "IDFNT0001;";
                break;
            case 5:
                s.bytes += esc + (random.Next(2) == 0 ? "MOD" : "\aL");
                break;
            case 6:
                s.bytes += esc + "[12;" + std::to_string(random.Next(256)) + "%u\r\n";
                break;
        }
        ++s.answers;
    }
    for (std::size_t end = 0; end < s.bytes.size();) {
        end = std::min(s.bytes.size(), end + 1 + random.Next(64));
        s.readEnds.push_back(end);
    }
    return s;
}

std::size_t DrainQueue(PRT& prt) {
    std::lock_guard lock(prt.hQueueLock);
    const std::size_t n = prt.dwNoOfEntries;
    while (prt.pFirstEntry != nullptr) {
        norvik::DeleteFirstReadQueueEntry(&prt, false);
    }
    return n;
}

void BM_ParseMixedStream(benchmark::State& state) {
    norvik::GlobalSettings().traceLevel = 0;
    const MixedStream stream = MakeStream(static_cast<std::size_t>(state.range(0)));
    std::size_t answers = 0;
    for (auto _ : state) {
        PRT prt;
        ReadBuffer buffer;
        answers = 0;
        std::size_t start = 0;
        for (const std::size_t end : stream.readEnds) {
            const std::size_t n = end - start;
            std::memcpy(buffer.FreeSpace(), stream.bytes.data() + start, n);
            buffer.Process(&prt, n, 0);
            answers += DrainQueue(prt);
            start = end;
        }
        // The line goes quiet: answers held back for a possible continuation
        // are completed.
        for (int i = 0; i < 2 && buffer.Pending() != nullptr; ++i) {
            buffer.Process(&prt, 0, 0);
            answers += DrainQueue(prt);
        }
    }
    if (answers != stream.answers) {
        state.SkipWithError("answers were lost or invented");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stream.bytes.size()));
    state.counters["answers"] = static_cast<double>(answers);
    state.counters["reads"] = static_cast<double>(stream.readEnds.size());
}

BENCHMARK(BM_ParseMixedStream)
    ->Arg(1 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
