/*
 * Two spooler checks on a printer record share one opening step, and each closes the printer
 * handle on every path after a successful open. The first only cares whether a data query
 * succeeds. The second fetches the printer information in two calls, classifies the port by its
 * name, stores that in the record's flags under the state lock, and derives its result from the
 * offline attribute.
 */
#include "printer_status.h"

#include <memory>
#include <new>

#include "api/state_checks.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "qtl/spooler.h"
#include "settings/settings.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr DWORD kModelBufferSize = 256;

// A text shorter than the prefix does not match, an empty prefix matches everything, and case
// matters.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first steps of both checks: the record, then the printer at the
// spooler. 0 with the printer open, or the result to return.
DWORD OpenPrinterOf(PRT* prt, const char* label, HANDLE* printer) {
    if (prt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, label, "Invalid handle hPRT (NULL)");
        return ERROR_INVALID_HANDLE;
    }
    NORVIK_TRACE(3, kTracePlain, label, "Start");
    if (!OpenPrinterW(prt->wszPrinterName, printer, nullptr)) {
        // Read before tracing, so that the trace call cannot change the code returned.
        const DWORD error = GetLastError();
        NORVIK_TRACE(1, kTraceSystemError, label, "Cannot open printer \"%s\"",
                     Utf8ForTrace(prt->wszPrinterName, 64).c_str());
        return error;
    }
    return 0;
}

}  // namespace

DWORD StartLanguageMonitor(PRT* prt) {
    static constexpr const char* kLabel = "StartLM";
    HANDLE printer = nullptr;
    if (const DWORD error = OpenPrinterOf(prt, kLabel, &printer); error != 0) {
        return error;
    }
    BYTE model[kModelBufferSize];
    DWORD type = 0;
    DWORD needed = 0;
    const DWORD result = GetPrinterDataW(printer, u"Model", &type, model, sizeof model, &needed);
    // Closed before the result is examined, so success and failure both release the handle; the
    // model text itself is not used.
    ClosePrinter(printer);
    if (result != 0) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "GetPrinterData failed with error %u (Handle: 0x%x)",
                     result, AddressText(prt));
        return result;
    }
    NORVIK_TRACE(3, kTracePlain, kLabel, "End (return value: %u)", 0u);
    return 0;
}

DWORD PrinterOnline(PRT* prt) {
    static constexpr const char* kLabel = "PrinterOnline";
    HANDLE printer = nullptr;
    if (const DWORD error = OpenPrinterOf(prt, kLabel, &printer); error != 0) {
        return error;
    }
    DWORD needed = 0;
    // With no buffer this call only reports the size, so its return value is ignored.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "GetPrinter returned 0 needed (Handle: 0x%x)",
                     AddressText(prt));
        ClosePrinter(printer);
        return PRT_COMMUNICATION_BROKEN;
    }
    // Storage aligned for the record; the texts follow it in the same block.
    const std::size_t words = (needed + sizeof(PRINTER_INFO_2W) - 1) / sizeof(PRINTER_INFO_2W);
    // The element count is rounded up: if the record took 100 bytes, 250 needed bytes would give 3
    // elements.
    std::unique_ptr<PRINTER_INFO_2W[]> buffer(new (std::nothrow) PRINTER_INFO_2W[words]());
    if (buffer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        NORVIK_TRACE(1, kTraceSystemError, kLabel, "Malloc: not enough memory (%u)", needed);
        ClosePrinter(printer);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.get()), needed, &needed)) {
        const DWORD error = GetLastError();
        NORVIK_TRACE(1, kTraceSystemError, kLabel, "GetPrinter failed (Handle: 0x%x)",
                     AddressText(prt));
        ClosePrinter(printer);
        return error;
    }
    // The record's texts point into the buffer, so they are valid only while it lives.
    const PRINTER_INFO_2W& info = buffer[0];
    const bool usb = IsUsbPort(info.pPortName != nullptr ? std::u16string_view(info.pPortName)
                                                         : std::u16string_view());
    {
        // The lock covers the whole read and write, so a flag changed by another thread under it
        // is not lost.
        std::lock_guard lock(prt->hStateLock);
        prt->dwFlags = usb ? (prt->dwFlags | kFlagUsbLike) : (prt->dwFlags & ~kFlagUsbLike);
    }
    // Only this attribute decides; the status value is merely traced.
    const DWORD result =
        (info.Attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) != 0 ? PRT_COMMUNICATION_BROKEN : 0;
    ClosePrinter(printer);
    NORVIK_TRACE(3, kTracePlain, kLabel, "End (return value: 0x%x, %u, printer state: 0x%x)",
                 result, result, info.Status);
    return result;
}

bool IsUsbPort(std::u16string_view portList) {
    std::size_t start = portList.find_first_not_of(u' ');
    if (start == std::u16string_view::npos) {
        return true;
    }
    // Only the first port name counts; it ends at a comma.
    std::u16string_view first = portList.substr(start);
    // Without a comma the whole rest is taken: "  USB001,LPT1:" gives "USB001", while ",USB001"
    // gives an empty name and ends as false.
    first = first.substr(0, first.find(u','));
    if (StartsWith(first, u"USB") || StartsWith(first, u"BTH")) {
        return true;
    }
    const Settings& settings = GlobalSettings();
    if (!settings.hasUsbPorts) {
        return false;
    }
    for (const std::u16string& prefix : settings.usbPorts) {
        // An empty entry is skipped because it would match every port.
        if (!prefix.empty() && StartsWith(first, prefix)) {
            return true;
        }
    }
    return false;
}

}  // namespace norvik
