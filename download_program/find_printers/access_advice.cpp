/*
 * Looks up the printer only after an access-denied result, and turns its stored device path into
 * advice set off by a blank line.
 */
#include "access_advice.h"

#include "qtl/devices/node_access.h"
#include "qtl/spooler.h"
#include "qtl/text.h"

namespace qtlloader {

std::string AccessDeniedNote(DWORD result, const std::u16string& printerName) {
    if (result != ERROR_ACCESS_DENIED) {
        return {};
    }
    const auto printer = qtl::spooler::FindPrinter(printerName);
    if (!printer || printer->device.empty()) {
        return {};
    }
    return "\n\n" + qtl::devices::AccessDeniedAdvice(qtl::Utf16ToUtf8(printer->device));
}

}  // namespace qtlloader
