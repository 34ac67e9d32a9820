// An operation on a printer that no printer table names, for a technician
// with a laptop and a cable: a temporary printer entry for the node lives in
// a private copy of the printer table (the line settings and the monitor's
// settings come along), served by a port monitor of its own in a private
// runtime folder, which is stopped and removed with the copy. The user's own
// printer table is not changed.
#pragma once

#include <string>

namespace qtlops {

// The name of the temporary printer for the node ("Talvik on /dev/ttyUSB0").
std::string OneOffPrinterName(const std::string& device);

class OneOffPrinter {
  public:
    enum class Problem {
        None,
        NoDevice,      // the node is not there; the message says why
        NoAccess,      // this user may not open it; the message says what to do
        PrivateTable,  // the private copy could not be made or written
    };
    struct Prepared {
        Problem problem = Problem::None;
        std::string message;
        std::string printer;  // the temporary printer's name
    };

    OneOffPrinter() = default;
    OneOffPrinter(const OneOffPrinter&) = delete;
    OneOffPrinter& operator=(const OneOffPrinter&) = delete;
    // Stops the private port monitor, waits until it has gone (so that the
    // node is free), and removes the private copy.
    ~OneOffPrinter();

    // Makes the private copy with a printer for `device` on `port` and points
    // this process (and the monitor it starts) at it through QTL_REGISTRY
    // and QTL_RUNTIME_DIR. Once per object.
    Prepared Prepare(const std::string& device, const std::string& port);

  private:
    std::string folder_;
};

}  // namespace qtlops
