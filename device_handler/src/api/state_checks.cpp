/*
 * Turns a handle use into an error code in a fixed order (null, not entered, not open, not
 * claimed), so that the record's fields are read only after the use has entered it.
 */
#include "api/state_checks.h"

#include <cstdint>

#include "api/handle_list.h"
#include "prt_api.h"
#include "trace.h"

namespace norvik {

unsigned AddressText(const void* p) {
    // On a 64-bit build 0x7f1234567890 becomes 0x34567890, so two handles can look alike in a
    // trace.
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p) & 0xFFFFFFFFu);
}

DWORD CheckPrtOpened(const HandleUse& use, const char* label) {
    PRT* prt = use.record();
    NORVIK_TRACE(3, kTracePlain, label, "Start (Handle: 0x%x)", AddressText(prt));
    if (prt == nullptr) {
        NORVIK_TRACE(1, kTracePlain, label, "Invalid handle hPRT (NULL)");
        return ERROR_INVALID_HANDLE;
    }
    if (!use.entered()) {
        NORVIK_TRACE(1, kTracePlain, label, "Call PrtOpen() first");
        return PRT_NOT_OPENED;
    }
    std::lock_guard lock(prt->hStateLock);
    if ((prt->dwFlags & kFlagOpened) == 0) {
        NORVIK_TRACE(1, kTracePlain, label, "Call PrtOpen() first");
        return PRT_NOT_OPENED;
    }
    return 0;
}

DWORD CheckPrtClaimed(const HandleUse& use, const char* label) {
    const DWORD result = CheckPrtOpened(use, label);
    if (result != 0) {
        return result;
    }
    // CheckPrtOpened has already let go of hStateLock; a std::mutex must not be locked again by
    // the thread holding it.
    std::lock_guard lock(use.record()->hStateLock);
    if ((use.record()->dwFlags & kFlagClaimed) == 0) {
        NORVIK_TRACE(1, kTracePlain, label, "Call PrtClaim() first");
        return PRT_NOT_CLAIMED;
    }
    return 0;
}

}  // namespace norvik
