// The parameters that a settings transfer left out, named for the dialog's
// message box: for a read, the keys of the reference file whose value the
// created settings file holds empty; for a write, the keys that the write
// skips, each with the reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qtlloader {

struct LeftOutSetting {
    std::string key;     // "[MAIN]BAUD" (UTF-8)
    std::string reason;  // why it was not sent; empty for a parameter not read
};

std::vector<LeftOutSetting> SettingsNotRead(const std::u16string& settingsPath,
                                            const std::u16string& referencePath);
std::vector<LeftOutSetting> SettingsNotSent(const std::u16string& settingsPath,
                                            const std::u16string& referencePath);

// A parameter whose value in the settings file differs from the printer's.
struct SettingDifference {
    std::string key;           // "[MAIN]SPEED" (UTF-8)
    std::string fileValue;     // the number a write sends
    std::string printerValue;  // "" when the printer's value was not read
};

// For every parameter that a write of `settingsPath` sends: the printer's
// value, read into `printerPath`, compared with the value sent, as numbers
// (a write checked by a read back, or what a write would change).
std::vector<SettingDifference> CompareSettings(const std::u16string& settingsPath,
                                               const std::u16string& printerPath,
                                               const std::u16string& referencePath);

// One "  KEY" or "  KEY: reason" line per parameter; after `maxLines` lines
// a last line says how many more there are (a message box stays on screen).
std::string LeftOutLines(const std::vector<LeftOutSetting>& settings, std::size_t maxLines = 20);

}  // namespace qtlloader
