#include <memory>
#include <string>

#include "loader.h"
#include "qtl/spooler.h"
#include "qtl/text.h"

namespace carrow {

namespace {

// The port name of the printer as 8-bit text, or an empty text when the
// printer cannot be opened or has no level-2 information or port name.
std::string PortNameOf(const char16_t* printerName) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterW(printerName, &printer, &defaults)) {
        return {};
    }
    std::string portName;
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        // Aligned storage for the record and the texts behind it.
        auto buffer = std::make_unique<PRINTER_INFO_2W[]>((needed + sizeof(PRINTER_INFO_2W) - 1) /
                                                          sizeof(PRINTER_INFO_2W));
        if (GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(buffer.get()), needed, &needed) &&
            buffer[0].pPortName != nullptr) {
            portName = qtl::Utf16ToUtf8(qtl::U16View(buffer[0].pPortName));
        }
    }
    ClosePrinter(printer);
    return portName;
}

}  // namespace

DWORD CQTLLoader::GetPortKind(const char16_t* printerName) {
    const std::string prefix = PortNameOf(printerName).substr(0, 3);
    if (prefix == "USB") {
        return PORT_USB;
    }
    if (prefix == "COM") {
        return PORT_COM;
    }
    return PORT_OTHER;
}

}  // namespace carrow
