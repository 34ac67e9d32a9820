// System error codes about devices that the port monitor produces and the
// tools explain, beside the common ones of qtl/win_types.h.
#pragma once

#include "qtl/win_types.h"

// Another program holds the printer's port (or the file).
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
// The printer reports an error state.
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
// The Device value names something that is not a device node.
inline constexpr DWORD ERROR_BAD_DEVICE = 1200;
// The printer is offline (not selected).
inline constexpr DWORD ERROR_DEVICE_NOT_AVAILABLE = 4319;
