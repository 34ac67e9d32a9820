// One open port, shared by every port connection (context handle) of the
// printers that use its device node. It arbitrates the claim between the
// connections and refuses port operations of a connection while another one
// holds the claim.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "port_device.h"
#include "qtl/lm_protocol.h"

namespace qtl::monitor {

class PrinterPort {
  public:
    // `nodePath` is the Device value it was opened from (opened again from
    // there when the device comes back), `line` the port's configured line.
    PrinterPort(std::shared_ptr<PortDevice> device, std::string nodePath, LineSettings line)
        : device_(std::move(device)), nodePath_(std::move(nodePath)), line_(line) {}

    const std::string& nodePath() const { return nodePath_; }
    const LineSettings& line() const { return line_; }
    // The node it has open, links resolved: the key of the service's port
    // table. Guarded by the service's lock, not by this port's.
    std::string openedNode;

    void Attach(lm::WireHandle handle);
    // Detaches the connection, releasing its claim. Returns the number of
    // connections still attached.
    std::size_t Detach(lm::WireHandle handle);

    // Waits up to `timeout` (none: no limit) until the port is free and
    // claims it for `handle`. 0, WAIT_TIMEOUT, ERROR_DEVICE_NOT_CONNECTED,
    // or ERROR_INVALID_HANDLE when the connection was closed meanwhile.
    DWORD Claim(lm::WireHandle handle, std::optional<std::chrono::nanoseconds> timeout);
    // Gives the claim back if `handle` holds it.
    void Release(lm::WireHandle handle);
    // Whether a claim ended on the device it has open since the last call:
    // what the device holds now was sent to that claim.
    bool TakeEarlierClaim();
    // The connection holding the claim, 0 for none.
    lm::WireHandle owner() const;

    // The device for an operation of `handle`, or null with `error` set:
    // ERROR_BUSY while another connection holds the claim,
    // ERROR_DEVICE_NOT_CONNECTED once the device has gone.
    std::shared_ptr<PortDevice> DeviceFor(lm::WireHandle handle, DWORD& error);

    // The device has gone: drop it (its node is closed once the operations
    // still using it are over) and wake every waiter.
    void MarkBroken();
    bool broken() const;
    // The device is there again: a broken port takes the newly opened node.
    void Revive(std::shared_ptr<PortDevice> device);
    // The monitor stops: waiters give up.
    void Shutdown();

  private:
    // The claim has ended; called with mutex_ held.
    void ClaimEndedLocked();

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::shared_ptr<PortDevice> device_;  // null once broken
    std::set<lm::WireHandle> attached_;
    lm::WireHandle owner_ = 0;  // the connection holding the claim, 0 for none
    bool claimEnded_ = false;   // a claim ended on the open device
    bool shutdown_ = false;
    const std::string nodePath_;
    const LineSettings line_;
};

}  // namespace qtl::monitor
