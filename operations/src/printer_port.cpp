/*
 * Tells whether a printer is on a USB-like port, judged by the first of its comma-separated port
 * names; a printer the spooler cannot find counts as not on USB.
 */
#include "printer_port.h"

#include "qtl/spooler.h"

namespace qtlops {

bool IsUsbPortName(std::u16string_view ports) {
    const std::size_t start = ports.find_first_not_of(u' ');
    // A blank list of ports counts as USB.
    if (start == std::u16string_view::npos) {
        return true;
    }
    std::u16string_view first = ports.substr(start);
    first = first.substr(0, first.find(u','));
    return first.starts_with(u"USB") || first.starts_with(u"BTH");
}

bool PrinterOnUsbPort(const std::u16string& printer) {
    const auto record = qtl::spooler::FindPrinter(printer);
    return record.has_value() && IsUsbPortName(record->port);
}

}  // namespace qtlops
