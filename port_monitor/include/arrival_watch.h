// When the printer's bytes reached the line, for a recording. The monitor
// reads a port only when its client asks (portRead), so the time of a read
// is the client's poll, not the printer's answer: replaying a session on
// those times would hand each answer over at the very moment the client
// looked last time, where a client that is a little slower misses it. While
// a recording runs, a thread of its own waits after each read until the
// line has bytes again, without reading them, and notes when.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "port_device.h"
#include "qtl/unique_fd.h"

namespace qtl::monitor {

class ArrivalWatch {
  public:
    using Clock = std::chrono::steady_clock;

    ArrivalWatch();
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    // After a read of `device`: watch it for its next bytes (nothing to do
    // when it already waits for them on this device).
    void Watch(const std::shared_ptr<const PortDevice>& device);
    // Bytes were read: when they had come, if the watch saw them come.
    std::optional<Clock::time_point> Take();
    // Ends the watch (the claim ended, the port closed or went away): when it
    // returns, the device is neither looked at nor held open by the watch.
    void Stop();

  private:
    void Run();
    void WakeLocked();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<const PortDevice> device_;  // watched; null: none
    std::optional<Clock::time_point> arrival_;
    std::uint64_t generation_ = 0;  // a watch result of an older one is stale
    bool polling_ = false;
    bool quit_ = false;
    UniqueFd wake_;  // eventfd that ends a wait on the device
    std::thread thread_;
};

}  // namespace qtl::monitor
