#include "arrival_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qtl::monitor {

ArrivalWatch::ArrivalWatch()
    : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { Run(); }) {}

ArrivalWatch::~ArrivalWatch() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        WakeLocked();
    }
    changed_.notify_all();
    thread_.join();
}

void ArrivalWatch::WakeLocked() {
    const std::uint64_t one = 1;
    if (polling_) {
        (void)!::write(wake_.get(), &one, sizeof one);
    }
}

void ArrivalWatch::Watch(const std::shared_ptr<const PortDevice>& device) {
    if (!wake_) {
        return;  // without a way to end its wait, nothing is watched
    }
    {
        std::lock_guard lock(mutex_);
        if (device_ == device && !arrival_) {
            return;
        }
        device_ = device;
        arrival_.reset();
        ++generation_;
        WakeLocked();
    }
    changed_.notify_all();
}

std::optional<ArrivalWatch::Clock::time_point> ArrivalWatch::Take() {
    std::lock_guard lock(mutex_);
    const auto arrival = arrival_;
    arrival_.reset();
    // A wait that ends now ended for the bytes just read.
    ++generation_;
    return arrival;
}

void ArrivalWatch::Stop() {
    std::shared_ptr<const PortDevice> released;
    {
        std::unique_lock lock(mutex_);
        released = std::move(device_);
        arrival_.reset();
        ++generation_;
        WakeLocked();
        changed_.wait(lock, [this] { return !polling_; });
    }
}

void ArrivalWatch::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || (device_ != nullptr && !arrival_); });
        if (quit_) {
            return;
        }
        std::shared_ptr<const PortDevice> device = device_;
        const std::uint64_t generation = generation_;
        polling_ = true;
        lock.unlock();
        const bool readable = device->WaitUntilReadable(wake_.get());
        const Clock::time_point at = Clock::now();
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
        device.reset();
        lock.lock();
        polling_ = false;
        changed_.notify_all();
        if (readable && generation == generation_ && device_ != nullptr) {
            // Seen once; the next read takes it and watches again. The
            // device is let go meanwhile, so that a watch never keeps a
            // port open.
            arrival_ = at;
            std::shared_ptr<const PortDevice> released = std::move(device_);
            lock.unlock();
            released.reset();
            lock.lock();
        }
    }
}

}  // namespace qtl::monitor
