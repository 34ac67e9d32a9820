// Whether a printer's port is a USB port: the printer then leaves the bus and
// comes back when it switches into its load mode, and takes longer to store
// a file, so the steps of an operation on it have other waits.
#pragma once

#include <string>
#include <string_view>

namespace qtlops {

// The first name of a port list ("USB001", "BTH002, COM1") names a USB or
// Bluetooth port; an empty list is taken for one, as the device handler does.
bool IsUsbPortName(std::u16string_view ports);

// Whether the printer's port in the printer table is a USB port; false for a
// printer the table does not hold.
bool PrinterOnUsbPort(const std::u16string& printer);

}  // namespace qtlops
