// A scripted stand-in for the Carrow library: the three operations and the
// two shared variables, for tests of the program without a printer. Each
// call records its arguments, publishes the scripted status texts and
// progress values (with scaled pauses), may wait until the test releases it,
// writes the scripted identifiers and returns the scripted result.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "carrow_api.h"

namespace fake_carrow {

enum class Operation { Download, Version, Settings };

struct Step {
    const char16_t* status = nullptr;  // null: leave the text as it is
    float progress = 0.0f;
    DWORD pauseMs = 0;  // scaled pause after the step
};

struct Script {
    DWORD result = 0;
    // Written into the caller's buffer (at most 299 characters) when set.
    std::optional<std::string> identifiers;
    std::vector<Step> steps;
    // The call waits for Release() after its steps.
    bool hold = false;
};

struct Call {
    Operation operation = Operation::Download;
    std::u16string printer;
    std::u16string file;    // Download: the file; LoadSettings: the settings file to send
    std::string fileBytes;  // Download: what the file held when the call began
    std::u16string reference;
    std::u16string settingsToCreate;
    DLFileType type = DL_MOD;
    // The status text when the call began.
    std::u16string statusAtEntry;
    // LoadSettings: the nine header texts, none for a null field.
    std::array<std::optional<std::string>, 9> header;
};

// Forgets the calls, the script and the release, and resets the variables.
void Reset();
// The script that the following calls follow.
void SetScript(const Script& script);
std::vector<Call> Calls();
// Number of calls that have started (and may still be running).
int CallsStarted();
// Number of calls that have returned.
int CallsReturned();
// Lets held calls (and every later one) return.
void Release();

}  // namespace fake_carrow
