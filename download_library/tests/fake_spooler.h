// A printer table for the unit tests: the spooler calls that the loaders
// use (open, level-2 information, close) answered from a small table.
#pragma once

#include <string>

#include "qtl/win_types.h"

namespace fake {

// Installs the test printers: "Talvik USB" on "USB001", "Talvik COM" on
// "COM1:", "Talvik LPT" on "LPT1:", "Talvik usb" on "usb001", and
// "Talvik NoPort" without a port name.
void InstallPrinters();
// Access rights asked for by the last OpenPrinterW.
DWORD LastDesiredAccess();
// Printers opened and not yet closed.
int OpenPrinterCount();

}  // namespace fake
