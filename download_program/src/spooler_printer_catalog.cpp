/*
 * Answers questions about the installed printers by asking the spooler and the printer table on
 * each call, keeping no list of its own. Failures come back as an empty result or false, not as an
 * error.
 */
#include <vector>

#include "before_operation.h"
#include "printer_catalog.h"
#include "printer_port.h"
#include "qtl/kernel.h"
#include "qtl/spooler.h"
#include "qtl/text.h"

namespace qtlloader {

std::vector<std::u16string> SpoolerPrinterCatalog::PrinterNames() {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD returned = 0;
    // Called without a buffer only to learn the size needed; its result is not looked at.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &returned);
    // The table may grow between the two calls: ask again with what it needs.
    std::vector<BYTE> buffer;
    for (int attempt = 0; attempt < 3; ++attempt) {
        buffer.assign(needed, 0);
        if (EnumPrintersW(flags, nullptr, 4, buffer.data(), static_cast<DWORD>(buffer.size()),
                          &needed, &returned)) {
            std::vector<std::u16string> names;
            const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
            for (DWORD i = 0; i < returned; ++i) {
                // Makes an owned copy of each name, because the records lie in a buffer that is
                // freed on return.
                names.emplace_back(qtl::U16View(records[i].pPrinterName));
            }
            return names;
        }
        // Only a buffer that was too small is worth another try, with the size just reported in
        // needed.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            break;
        }
    }
    return {};
}

bool SpoolerPrinterCatalog::HasDefaultPrinter() {
    DWORD size = 0;
    if (GetDefaultPrinterW(nullptr, &size)) {
        return true;
    }
    // Too small a buffer means there is a name to return, so a default printer exists.
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

std::string SpoolerPrinterCatalog::DeviceNode(const std::u16string& printer) {
    if (const std::optional<qtl::spooler::PrinterRecord> record =
            qtl::spooler::FindPrinter(printer)) {
        return qtl::Utf16ToUtf8(record->device);
    }
    return {};
}

bool SpoolerPrinterCatalog::OnUsbPort(const std::u16string& printer) {
    return qtlops::PrinterOnUsbPort(printer);
}

std::string SpoolerPrinterCatalog::TableWarning() {
    return qtlops::CheckPrinterTable().warning;
}

}  // namespace qtlloader
