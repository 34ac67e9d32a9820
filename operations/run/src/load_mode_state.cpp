/*
 * Tests the last status and the result in a fixed order, and the first match decides.
 */
#include "load_mode_state.h"

#include "carrow_api.h"
#include "carrow_status_texts.h"
#include "progress_events.h"

namespace qtlops {

LoadModeState LoadModeAfter(std::u16string_view finalStatus, DWORD result, bool statusSeen) {
    if (IsStatus(finalStatus, carrow::kStatusExitLoader)) {
        return LoadModeState::LeaveCommandSent;
    }
    // This precedes the switch test, so the failed result wins even if the last status is the
    // switch text.
    if (result == LDR_LOAD_MODE_FAILED) {
        return LoadModeState::NotConfirmed;
    }
    return statusSeen && IsStatus(finalStatus, carrow::kStatusSwitchToLoader)
               ? LoadModeState::MayBeInLoadMode
               : LoadModeState::NotSwitched;
}

}  // namespace qtlops
