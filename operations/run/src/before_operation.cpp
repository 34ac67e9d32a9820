/*
 * Each function here starts from a result that means no problem and changes it only on a finding,
 * returning at the first one that settles the answer. The functions share no state and need no
 * order among themselves. From the text helpers for the endpoint and the reference file, an empty
 * string means that nothing was found.
 */
#include "before_operation.h"

#include <cstdlib>

#include "qtl/lm_transport.h"
#include "qtl/registry.h"
#include "qtl/regular_file.h"
#include "qtl/runtime_dir.h"
#include "qtl/text.h"
#include "reference_check.h"
#include "reference_file.h"
#include "settings_file_check.h"

namespace qtlops {

PrinterTableCheck CheckPrinterTable(bool forChange) {
    PrinterTableCheck check;
    qtl::registry::Hive table;
    std::string why;
    if (const DWORD read = qtl::registry::LoadChecked(table, why); read != 0) {
        // With forChange, a read error other than these two returns readable as true and drops the
        // reason, so the write goes ahead; these two stop a change as well.
        if (!forChange || read == ERROR_INVALID_DATA || read == ERROR_NOT_ENOUGH_MEMORY) {
            check.readable = false;
            check.why = why;
        }
        return check;
    }
    check.warning = qtl::registry::UnreadLinesWarning(table);
    return check;
}

PortMonitorCheck CheckPortMonitor() {
    PortMonitorCheck check;
    // Unset, empty and absolute values go on to the endpoint check; "bin/monitor" is refused here,
    // before the endpoint is looked at.
    if (const char* monitor = std::getenv("QTL_MONITOR");
        monitor != nullptr && *monitor != '\0' && *monitor != '/') {
        check.problem = PortMonitorCheck::Problem::RelativeMonitorPath;
        check.detail = monitor;
        return check;
    }
    check.detail = qtl::lm::MonitorEndpointProblem(qtl::MonitorSocketPath());
    if (!check.detail.empty()) {
        check.problem = PortMonitorCheck::Problem::UntrustedEndpoint;
    }
    return check;
}

ReferenceLocation LocateReferenceFile(const std::optional<std::string>& given,
                                      const std::string& settingsFile) {
    ReferenceLocation location;
    if (given) {
        // This comes before the content check below, because opening a FIFO for reading can block
        // until a writer appears.
        location.detail = qtl::RegularFileProblem(*given);
        if (!location.detail.empty()) {
            location.problem = ReferenceLocation::Problem::NotRegular;
            return location;
        }
        location.path = *given;
    } else {
        location.folder = FolderOf(settingsFile);
        const auto found = qtlloader::FindReferenceFile(qtl::Utf8ToUtf16(location.folder));
        if (!found) {
            location.problem = ReferenceLocation::Problem::NoneFound;
            return location;
        }
        location.path = qtl::Utf16ToUtf8(*found);
    }
    // Both ways of choosing the file meet here, and path stays filled in on a refusal.
    location.detail = qtlloader::ReferenceFileProblem(location.path);
    if (!location.detail.empty()) {
        location.problem = ReferenceLocation::Problem::Unusable;
    }
    return location;
}

}  // namespace qtlops
