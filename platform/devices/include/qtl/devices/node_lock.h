// Whether another program holds a device node: the UUCP lock file
// /var/lock/LCK..<node> that terminal programs and the port monitor write,
// holding the process id of the holder. A lock file whose process has ended
// is stale and does not count.
#pragma once

#include <optional>
#include <string>

namespace qtl::devices {

struct LockHolder {
    long pid = 0;
    std::string program;  // the holder's command name, empty when unknown
};

// "/var/lock/LCK..ttyUSB0" for "/dev/ttyUSB0" ("LCK..usb_lp0" for
// "/dev/usb/lp0"); `lockFolder` is the folder to look in.
std::string LockFilePath(const std::string& node, const std::string& lockFolder);

// The holder of the node's lock file, if a living process holds it.
std::optional<LockHolder> FindLockHolder(const std::string& node,
                                         const std::string& lockFolder = "/var/lock");

}  // namespace qtl::devices
