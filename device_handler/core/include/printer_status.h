// What the handle asks the spooler: make sure the printer's port monitor
// runs before connecting, and whether the printer is usable before claiming.
#pragma once

#include <string_view>

#include "api/prt_record.h"

namespace norvik {

// Asks the spooler once for the printer's "Model" data, which starts the port
// monitor when it is not running. 0, or the spooler's error code.
DWORD StartLanguageMonitor(PRT* prt);

// Checks the printer at the spooler: PRT_COMMUNICATION_BROKEN when it is set
// to work offline or has no printer information, a system error code when
// the spooler fails, else 0. Sets or clears the USB-like bit of the record.
DWORD PrinterOnline(PRT* prt);

// Whether the spooler's comma-separated port list names a USB-like port:
// its first port name begins with "USB", "BTH" or an entry of the
// "USB Ports" setting. An empty list (or one of blanks only) counts as USB.
bool IsUsbPort(std::u16string_view portList);

}  // namespace norvik
