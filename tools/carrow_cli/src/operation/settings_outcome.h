// carrow settings: what a settings transfer left out, the check of a write by
// reading the settings back (--verify), and carrow settings diff.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "command_report.h"
#include "json_writer.h"
#include "printer_session.h"
#include "settings_keys.h"
#include "settings_snapshot.h"

namespace carrow_cli {

// A parameter of the reference file and why it is named (8-bit texts of the
// files converted to UTF-8): the key ("[MAIN]SPEED") and why it was not sent
// ("" for a parameter not read).
using NamedSetting = qtlloader::LeftOutSetting;
using qtlloader::SettingDifference;

// "  [MAIN]SPEED  (the settings file holds no value ...)\n" lines.
std::string NamedSettingsText(const std::vector<NamedSetting>& settings);
// "  [MAIN]SPEED: printer 5, file 7\n" lines.
std::string DifferencesText(const std::vector<SettingDifference>& differences);
std::vector<qtl::json::JsonObject> NamedSettingsJson(const std::vector<NamedSetting>& settings);
std::vector<qtl::json::JsonObject> DifferencesJson(
    const std::vector<SettingDifference>& differences);

// Reads the printer's settings into the layer's snapshot file.
StepResult ReadSnapshot(PrinterSession& session, const qtlops::SettingsSnapshot& snapshot,
                        const std::u16string& printer, const std::string& referencePath);

// The end of a settings read that returned LDR_SETTINGS_INCOMPLETE: the
// parameters without value named, exit status 1.
int FinishIncompleteRead(CommandReport& report, const StepResult& step,
                         const std::string& settingsPath);

// The end of a settings write that returned 0 or LDR_SETTINGS_INCOMPLETE:
// the parameters not sent named; with --verify the settings read back and
// every parameter whose value differs named. Exit status 1 when anything was
// not sent or differs.
int FinishSettingsWrite(const CommandLine& line, CommandReport& report, PrinterSession& session,
                        const std::u16string& printer, const StepResult& step,
                        const std::string& settingsPath, const std::string& referencePath,
                        const std::string& doneText);

// carrow settings diff: reads the printer's settings and names what a write
// of the settings file would change (and what it would skip); sends no
// value.
int RunSettingsDiffOn(CommandReport& report, PrinterSession& session, const std::u16string& printer,
                      const std::string& settingsPath, const std::string& referencePath);

}  // namespace carrow_cli
