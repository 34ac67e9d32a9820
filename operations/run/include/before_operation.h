// What a front end checks before it touches the printer, so that a refusal
// comes before the library loads: the printer table, the port monitor's
// endpoint and a settings transfer's reference file. Each result names the
// problem for the front end to word.
#pragma once

#include <optional>
#include <string>

namespace qtlops {

struct PrinterTableCheck {
    // False: the table cannot be read at all (no registry text, too large,
    // not a file), which must not look like an empty one.
    bool readable = true;
    std::string why;
    // The lines of the table that cannot be read, named (a printer written
    // there is missing from the list); empty when there are none.
    std::string warning;
};

// Reads the printer table. Before a change (`forChange`), only what the file
// holds counts: a file that cannot be reached is left for the write.
PrinterTableCheck CheckPrinterTable(bool forChange = false);

struct PortMonitorCheck {
    enum class Problem {
        None,
        RelativeMonitorPath,  // QTL_MONITOR names the monitor by a relative name (`detail`)
        UntrustedEndpoint,    // another user controls the endpoint; `detail` says how
    };
    Problem problem = Problem::None;
    std::string detail;
};

// Whether the port monitor this process would reach (or start) can be
// trusted; nothing reaches it before.
PortMonitorCheck CheckPortMonitor();

struct ReferenceLocation {
    enum class Problem {
        None,
        NotRegular,  // the given file is no regular file (`detail` says what)
        NoneFound,   // no *.ref in `folder`
        Unusable,    // binary, too large or more parameters than a printer has
    };
    Problem problem = Problem::None;
    std::string detail;
    std::string folder;  // the settings file's folder, when it was searched
    std::string path;    // the reference file (UTF-8)
};

// The reference file of a settings transfer: `given`, else the first *.ref
// beside `settingsFile`; a FIFO or device is refused without waiting on it,
// and a file no printer's reference can be is refused too.
ReferenceLocation LocateReferenceFile(const std::optional<std::string>& given,
                                      const std::string& settingsFile);

}  // namespace qtlops
