// The speed of an emulated serial line: 10 bits a byte at a given baud rate,
// on the system-time clock (so QTL_TIME_SCALE speeds the line up like every
// other wait). A rate of 0 leaves the line unthrottled.
#pragma once

#include <cstddef>

namespace qtl::sim {

class LinePacer {
  public:
    explicit LinePacer(unsigned baud);

    bool Throttled() const { return byteMs_ > 0; }
    double ByteMs() const { return byteMs_; }
    // How many bytes the line can have carried by `now`. While bytes keep
    // waiting the line runs without a break; after it was found empty, the
    // next byte starts crossing when it comes, so an idle line saves no credit.
    std::size_t Allowance(double now) const;
    // When the next byte will have crossed the line.
    double NextFree() const { return busyUntil_ + byteMs_; }
    // Records `count` bytes taken at `now`; `drained` tells that no more were
    // waiting. Returns the time the last of them has fully crossed the line
    // (at most `now`).
    double Take(std::size_t count, double now, bool drained);
    // The line was found empty at `now`.
    void Drained() { backlog_ = false; }

  private:
    double Start(double now) const;

    double byteMs_ = 0;
    double busyUntil_ = -1e300;
    bool backlog_ = false;
};

}  // namespace qtl::sim
