/*
 * Checks how the last status text and the result together tell the state a printer was left in.
 * The switching status appears with three outcomes: LDR_LOAD_MODE_FAILED gives NotConfirmed, 8
 * gives MayBeInLoadMode, and the same 8 gives NotSwitched when the status was not seen from the
 * library.
 */
#include "load_mode_state.h"

#include <gtest/gtest.h>

#include <string>

#include "carrow_api.h"
#include "carrow_status_texts.h"

namespace qtlops {
namespace {

TEST(LoadModeAfter, TheLastStatusAndTheResultTellWhereThePrinterWasLeft) {
    struct Case {
        const char* name;
        std::u16string status;
        DWORD result;
        bool statusSeen;
        LoadModeState state;
    };
    const std::u16string exitLoader = carrow::kStatusExitLoader;
    const std::u16string switching = carrow::kStatusSwitchToLoader;
    // The padded row shows that trailing spaces do not keep a status from being recognised.
    const Case cases[] = {
        // The leave command wins over any result.
        {"LeaveSent", exitLoader, LDR_LOAD_MODE_FAILED, true, LoadModeState::LeaveCommandSent},
        {"LeaveSentPadded", exitLoader + u"   ", 8, true, LoadModeState::LeaveCommandSent},
        {"Unconfirmed", switching, LDR_LOAD_MODE_FAILED, true, LoadModeState::NotConfirmed},
        {"Switching", switching, 8, true, LoadModeState::MayBeInLoadMode},
        // The start text set before the call is not the library's own.
        {"NeverGotThere", switching, 8, false, LoadModeState::NotSwitched},
        {"OtherStatus", u"Opening port", 8, true, LoadModeState::NotSwitched},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadModeAfter(c.status, c.result, c.statusSeen), c.state) << c.name;
    }
}

}  // namespace
}  // namespace qtlops
