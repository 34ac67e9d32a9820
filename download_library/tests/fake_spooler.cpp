/*
 * Plays the spooler calls with a table from printer name to port name. InstallPrinters fills the
 * table and clears the records, so it has to run before a printer is opened. The handle given out
 * points at the port text inside the table, so it must not be used after the table is filled
 * again.
 */
#include "fake_spooler.h"

#include <cstring>
#include <map>

#include "fake_prt.h"
#include "qtl/kernel.h"
#include "qtl/spooler.h"

namespace fake {

namespace {

std::map<std::u16string, std::u16string> g_ports;
DWORD g_lastAccess = 0;
int g_open = 0;

}  // namespace

void InstallPrinters() {
    g_ports = {{u"Talvik USB", u"USB001"},
               {u"Talvik COM", u"COM1:"},
               {u"Talvik LPT", u"LPT1:"},
               {u"Talvik usb", u"usb001"},
               {u"Talvik NoPort", u""}};
    g_lastAccess = 0;
    g_open = 0;
}

DWORD LastDesiredAccess() {
    return g_lastAccess;
}

int OpenPrinterCount() {
    return g_open;
}

}  // namespace fake

BOOL OpenPrinterW(const char16_t* printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults) {
    // Noted before the name is checked, so a failed open leaves its access here too.
    fake::g_lastAccess = defaults != nullptr ? defaults->DesiredAccess : 0;
    fake::NoteStatus();
    if (printerName == nullptr) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return 0;
    }
    // The lookup is case-sensitive, which keeps the two USB names apart.
    const auto it = fake::g_ports.find(printerName);
    if (it == fake::g_ports.end()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return 0;
    }
    *printer = const_cast<std::u16string*>(&it->second);
    ++fake::g_open;
    return 1;
}

BOOL ClosePrinter(HANDLE printer) {
    if (printer == nullptr) {
        return 0;
    }
    --fake::g_open;
    return 1;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed) {
    if (printer == nullptr || level != 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto& port = *static_cast<const std::u16string*>(printer);
    // The port text with its terminator sits directly behind the structure: "USB001" adds 7
    // characters, or 14 bytes. The size is reported even when the buffer is too small, so a caller
    // can ask first and then allocate.
    const DWORD size =
        static_cast<DWORD>(sizeof(PRINTER_INFO_2W) + (port.size() + 1) * sizeof(char16_t));
    *needed = size;
    if (buffer == nullptr || bufferSize < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer);
    *info = PRINTER_INFO_2W{};
    // For an empty port, pPortName stays null.
    if (!port.empty()) {
        auto* text = reinterpret_cast<char16_t*>(buffer + sizeof(PRINTER_INFO_2W));
        std::memcpy(text, port.c_str(), (port.size() + 1) * sizeof(char16_t));
        info->pPortName = text;
    }
    return 1;
}
