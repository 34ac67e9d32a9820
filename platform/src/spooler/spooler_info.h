// Printer information records as the spooler hands them out: the records side
// by side at the start of the caller's buffer, their texts behind the last one.
#pragma once

#include <cstddef>
#include <vector>

#include "qtl/spooler.h"

namespace qtl::spooler::detail {

// True for the information levels the spooler offers (2 and 4).
bool IsSupportedInfoLevel(DWORD level);
// Bytes needed for the records of `printers` at `level` with their texts.
std::size_t InfoBytes(DWORD level, const std::vector<PrinterRecord>& printers);
// Writes them into `buffer`, which holds at least InfoBytes(...) bytes. The
// buffer need not be aligned: everything is copied in bytewise.
void WriteInfo(DWORD level, const std::vector<PrinterRecord>& printers, BYTE* buffer);

}  // namespace qtl::spooler::detail
