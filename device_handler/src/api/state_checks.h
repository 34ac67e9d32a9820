// The two checks that open most operations of the API.
#pragma once

#include "api/handle_list.h"
#include "api/prt_record.h"

namespace norvik {

// Traces "Start (Handle: 0x%x)"; 6 for a null handle, PRT_NOT_OPENED for a
// handle that is not open (also one that is not, or no longer, a handle of
// this library, or one that is being closed), else 0.
DWORD CheckPrtOpened(const HandleUse& use, const char* label);
// CheckPrtOpened, then PRT_NOT_CLAIMED for a handle that is not claimed.
DWORD CheckPrtClaimed(const HandleUse& use, const char* label);

// The low 32 bits of an address, as the trace texts show handles.
unsigned AddressText(const void* p);

}  // namespace norvik
