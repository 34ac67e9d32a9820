// The printer's settings read into a file of their own, to compare them with
// a settings file: the check of a write by reading the settings back, and
// what a write would change before anything is sent.
#pragma once

#include <string>
#include <vector>

#include "printer_operation_run.h"
#include "settings_keys.h"

namespace qtlops {

// A file for the printer's settings in a private temporary folder, removed
// with the object.
class SettingsSnapshot {
  public:
    SettingsSnapshot();
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

    // Why the temporary folder could not be made; empty when it was.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // The settings read into path(), with an empty header.
    OperationRequest ReadRequest(const std::u16string& printer,
                                 const std::string& referencePath) const;

  private:
    std::string folder_;
    std::string path_;
    std::string error_;
};

// A write of a settings file held against the printer's settings.
struct SettingsComparison {
    // Each parameter the write sends whose value the printer does not hold.
    std::vector<qtlloader::SettingDifference> changes;
    // Each parameter the write would not send, with the reason.
    std::vector<qtlloader::LeftOutSetting> notSent;
};

// `settingsPath` against the printer's settings read into `printerPath`
// (UTF-8 paths).
SettingsComparison CompareWithPrinter(const std::string& settingsPath,
                                      const std::string& printerPath,
                                      const std::string& referencePath);

}  // namespace qtlops
