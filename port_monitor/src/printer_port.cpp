/*
 * Shares one device among the connections attached to it and lets one of them at a time hold the
 * claim. Owner 0 means no claim, and a null device means it was lost, until Revive supplies
 * another. Changes that can end a wait in Claim notify one condition variable, and Claim then
 * checks the state again.
 */
#include "printer_port.h"

#include <utility>

namespace qtl::monitor {

void PrinterPort::Attach(lm::WireHandle handle) {
    std::lock_guard lock(mutex_);
    attached_.insert(handle);
}

std::size_t PrinterPort::Detach(lm::WireHandle handle) {
    std::lock_guard lock(mutex_);
    attached_.erase(handle);
    if (owner_ == handle) {
        ClaimEndedLocked();
    }
    // Also wakes a claim of this very connection that is still waiting.
    freed_.notify_all();
    return attached_.size();
}

// A repeated claim by the owner succeeds at once and is not counted, so a single Release ends it.
DWORD PrinterPort::Claim(lm::WireHandle handle, std::optional<std::chrono::nanoseconds> timeout) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] {
        return owner_ == 0 || owner_ == handle || device_ == nullptr || shutdown_ ||
               attached_.count(handle) == 0;
    };
    if (timeout) {
        freed_.wait_for(lock, *timeout, ready);
    } else {
        freed_.wait(lock, ready);
    }
    // Checked first, or a connection closed while waiting could become an owner that nobody
    // releases.
    if (attached_.count(handle) == 0 || shutdown_) {
        return ERROR_INVALID_HANDLE;
    }
    if (device_ == nullptr) {
        return ERROR_DEVICE_NOT_CONNECTED;
    }
    if (owner_ != 0 && owner_ != handle) {
        return WAIT_TIMEOUT;
    }
    owner_ = handle;
    return ERROR_SUCCESS;
}

void PrinterPort::Release(lm::WireHandle handle) {
    std::lock_guard lock(mutex_);
    if (owner_ == handle) {
        ClaimEndedLocked();
        freed_.notify_all();
    }
}

bool PrinterPort::TakeEarlierClaim() {
    std::lock_guard lock(mutex_);
    // Reading clears the flag, so one claim alone acts on it.
    return std::exchange(claimEnded_, false);
}

void PrinterPort::ClaimEndedLocked() {
    owner_ = 0;
    claimEnded_ = true;
    if (device_ != nullptr) {
        device_->ClaimsEnded();
    }
}

lm::WireHandle PrinterPort::owner() const {
    std::lock_guard lock(mutex_);
    return owner_;
}

void PrinterPort::Revive(std::shared_ptr<PortDevice> device) {
    std::lock_guard lock(mutex_);
    device_ = std::move(device);
    claimEnded_ = false;  // a node opened anew holds nothing of earlier claims
    freed_.notify_all();
}

std::shared_ptr<PortDevice> PrinterPort::DeviceFor(lm::WireHandle handle, DWORD& error) {
    std::lock_guard lock(mutex_);
    if (device_ == nullptr) {
        error = ERROR_DEVICE_NOT_CONNECTED;
        return nullptr;
    }
    if (owner_ != 0 && owner_ != handle) {
        error = ERROR_BUSY;
        return nullptr;
    }
    return device_;
}

void PrinterPort::MarkBroken() {
    std::lock_guard lock(mutex_);
    // Operations already under way keep the old device through their own pointer. The owner is
    // left unchanged, so its claim outlasts a Revive.
    device_.reset();
    freed_.notify_all();
}

bool PrinterPort::broken() const {
    std::lock_guard lock(mutex_);
    return device_ == nullptr;
}

void PrinterPort::Shutdown() {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    freed_.notify_all();
}

}  // namespace qtl::monitor
