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

// One "  KEY" or "  KEY: reason" line per parameter; after `maxLines` lines
// a last line says how many more there are (a message box stays on screen).
std::string LeftOutLines(const std::vector<LeftOutSetting>& settings, std::size_t maxLines = 20);

}  // namespace qtlloader
