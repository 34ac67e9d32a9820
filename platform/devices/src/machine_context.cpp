// The listing's context read from this machine: the printer table and the
// family's USB ids in the registry file.
#include "qtl/devices/port_listing.h"
#include "qtl/registry.h"
#include "qtl/spooler.h"
#include "qtl/text.h"

namespace qtl::devices {

namespace {

constexpr char16_t kMonitorKey[] =
    u"System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal Monitor";

// Asks twice: the call without a buffer gives the type and the size, the second fetches the text.
// A missing key or value, or another type, gives an empty list.
std::vector<std::string> FamilyUsbIds() {
    std::vector<std::string> ids;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_QUERY_VALUE, &key) != 0) {
        return ids;
    }
    DWORD type = 0;
    DWORD size = 0;
    std::u16string data;
    if (RegQueryValueExW(key, kFamilyUsbIdsValue, nullptr, &type, nullptr, &size) == 0 &&
        type == REG_MULTI_SZ && size >= sizeof(char16_t)) {
        // The registry counts bytes, the string 16-bit units: 22 bytes make 11 units.
        data.resize(size / sizeof(char16_t));
        if (RegQueryValueExW(key, kFamilyUsbIdsValue, nullptr, &type,
                             reinterpret_cast<BYTE*>(data.data()), &size) != 0) {
            data.clear();
        }
    }
    RegCloseKey(key);
    // Entries end with a terminator each.
    std::size_t start = 0;
    while (start < data.size()) {
        const std::size_t end = std::min(data.find(u'\0', start), data.size());
        // Skips the empty entry that closes the list. For "1a2b:0001" and two terminators (11
        // units), the first pass takes units 0 to 8, the second finds start and end both at 10,
        // and start 11 ends the loop.
        if (end > start) {
            ids.push_back(Utf16ToUtf8(std::u16string_view(data).substr(start, end - start)));
        }
        start = end + 1;
    }
    return ids;
}

}  // namespace

// Fills in only the printers and ids; the node source, lock lookup and access check keep their
// defaults.
ListingContext MachineContext() {
    ListingContext context;
    for (const spooler::PrinterRecord& printer : spooler::ListPrinters()) {
        context.printers.push_back({Utf16ToUtf8(printer.name), Utf16ToUtf8(printer.device)});
    }
    context.familyUsbIds = FamilyUsbIds();
    return context;
}

}  // namespace qtl::devices
