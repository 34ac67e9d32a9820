// The printer table inside the registry: where it lives and how a single
// value of a printer's key is read. Shared by the spooler's Windows calls.
#pragma once

#include <string_view>

#include "qtl/registry.h"
#include "qtl/win_types.h"

namespace qtl::spooler::detail {

inline constexpr std::u16string_view kPrintersKey =
    u"HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";

// Reads the value `valueName` of the printer `printerName` (both compared
// without regard to case) into `value`: 0, 1801 when there is no such
// printer, 2 when the printer has no such value.
DWORD ReadPrinterValue(std::u16string_view printerName, std::u16string_view valueName,
                       registry::Value& value);

}  // namespace qtl::spooler::detail
