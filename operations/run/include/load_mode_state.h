// What a printer operation that failed or was ended left the printer in, as
// far as the library's last status tells: the front ends word it so that the
// technician knows whether to switch the printer off and on.
#pragma once

#include <string_view>

#include "qtl/win_types.h"

namespace qtlops {

enum class LoadModeState {
    LeaveCommandSent,  // it was sent the command to leave its load mode (ESC BEL E)
    NotConfirmed,      // it did not confirm its load mode and may still be in it
    MayBeInLoadMode,   // the switch into the load mode was under way
    NotSwitched,       // the library never got as far as switching it
};

// After an operation that returned `result` with the library's last status
// `finalStatus`; `statusSeen`: the library published a status of its own
// during the operation (it got past connecting to the printer).
LoadModeState LoadModeAfter(std::u16string_view finalStatus, DWORD result, bool statusSeen);

}  // namespace qtlops
