/*
 * Turns the outcome of a settings read, write or comparison into text, JSON and an exit status.
 * The write check and the diff share one path: ReadSnapshot reads the printer's settings into a
 * snapshot, CompareWithPrinter sets it against the settings file, and the lists it yields are
 * shown by the text and JSON helpers. LDR_SETTINGS_INCOMPLETE is handled apart from other failures
 * throughout, because a partial result can still be listed and compared, yet must not end as a
 * success.
 */
#include "settings_outcome.h"

#include "program_texts.h"
#include "qtl/text.h"

namespace carrow_cli {

using qtl::json::JsonObject;

std::string NamedSettingsText(const std::vector<NamedSetting>& settings) {
    return qtlloader::LeftOutLines(settings, settings.size());
}

// An empty printer value stands for one that was not read, so a line may look like "  KEY: printer
// (not read), file 5".
std::string DifferencesText(const std::vector<SettingDifference>& differences) {
    std::string text;
    for (const SettingDifference& difference : differences) {
        text += "  " + difference.key + ": printer " +
                (difference.printerValue.empty() ? std::string("(not read)")
                                                 : difference.printerValue) +
                ", file " + difference.fileValue + "\n";
    }
    return text;
}

std::vector<JsonObject> NamedSettingsJson(const std::vector<NamedSetting>& settings) {
    std::vector<JsonObject> out;
    for (const NamedSetting& setting : settings) {
        JsonObject entry;
        entry.Text("key", setting.key);
        // The reason is left out when there is none, so a reader of the JSON must not count on the
        // key being there.
        if (!setting.reason.empty()) {
            entry.Text("reason", setting.reason);
        }
        out.push_back(entry);
    }
    return out;
}

std::vector<JsonObject> DifferencesJson(const std::vector<SettingDifference>& differences) {
    std::vector<JsonObject> out;
    for (const SettingDifference& difference : differences) {
        JsonObject entry;
        entry.Text("key", difference.key).Text("file", difference.fileValue);
        // An empty value means that nothing was read, as in DifferencesText, so it goes through
        // TextOrNull and not Text.
        entry.TextOrNull("printer", difference.printerValue);
        out.push_back(entry);
    }
    return out;
}

// Returns when the read has ended and does not judge its code: the caller must check that before
// using the snapshot. The settings are then found at `snapshot.path()`, so the snapshot is kept
// until the comparison is done.
StepResult ReadSnapshot(PrinterSession& session, const qtlops::SettingsSnapshot& snapshot,
                        const std::u16string& printer, const std::string& referencePath) {
    return session.Run(snapshot.ReadRequest(printer, referencePath), qtlloader::kStatusOpeningPort,
                       true);
}

// For a read that ended with parameters left out. The file stays in place with empty values for
// them, so the command lists them and exits with a failure.
int FinishIncompleteRead(CommandReport& report, const StepResult& step,
                         const std::string& settingsPath) {
    const DWORD code = step.code;
    const std::vector<NamedSetting>& missing = step.outcome.keysLeftOut;
    report.json().Array("keys_not_read", NamedSettingsJson(missing));
    report.Result("Settings read into " + settingsPath + ", but " + std::to_string(missing.size()) +
                  " parameter(s) got no answer from the printer; their values are empty:\n" +
                  NamedSettingsText(missing));
    return report.FinishShort(
        code, kExitFailure,
        "the settings read is incomplete: " + std::to_string(missing.size()) +
            " parameter(s) were not read.\nWhat to do: check that the printer is on and online, "
            "then read the settings again; do not write this file back before its values are "
            "complete.");
}

// The caller must have dealt with failed writes already: any code other than
// LDR_SETTINGS_INCOMPLETE is taken here as a complete write and `doneText` is shown. Problems are
// gathered in two lists, parameters not sent and parameters that differ, and the command succeeds
// only when both are empty.
int FinishSettingsWrite(const CommandLine& line, CommandReport& report, PrinterSession& session,
                        const std::u16string& printer, const StepResult& step,
                        const std::string& settingsPath, const std::string& referencePath,
                        const std::string& doneText) {
    const DWORD code = step.code;
    std::vector<NamedSetting> skipped;
    if (code == LDR_SETTINGS_INCOMPLETE) {
        skipped = step.outcome.keysLeftOut;
        report.json().Array("keys_not_sent", NamedSettingsJson(skipped));
        report.Result(doneText + "These " + std::to_string(skipped.size()) +
                      " parameter(s) were not sent; the printer keeps its values for them:\n" +
                      NamedSettingsText(skipped));
    } else {
        // An empty array is written, so the key is present after a complete write as well.
        report.json().Array("keys_not_sent", {});
        report.Result(doneText);
    }
    std::vector<SettingDifference> differences;
    if (line.verify) {
        const qtlops::SettingsSnapshot snapshot;
        if (!snapshot.error().empty()) {
            // The write is over by now, so its code is passed on, but a check that was asked for
            // and could not be made still fails the command.
            return report.FinishShort(code, kExitFailure, snapshot.error());
        }
        report.Status("Reading the settings back from the printer (--verify):\n");
        const StepResult readBack = ReadSnapshot(session, snapshot, printer, referencePath);
        report.StepTime("verify_ms", readBack.elapsedMs);
        // An incomplete read back is still compared, while any other failure leaves nothing to
        // compare. That message says the settings were sent, so that a failed check is not taken
        // for a failed write.
        if (readBack.code != 0 && readBack.code != LDR_SETTINGS_INCOMPLETE) {
            return report.Finish(readBack.code, "reading the settings back (--verify)",
                                 "The settings were sent; only their check failed.");
        }
        // Only the changes are taken from the comparison; the parameters not sent are already
        // known from the write's own step.
        differences =
            qtlops::CompareWithPrinter(settingsPath, snapshot.path(), referencePath).changes;
        report.json().Array("differences", DifferencesJson(differences));
        if (differences.empty()) {
            report.Result("Verified: the printer holds every value that was sent.\n");
        } else {
            report.Result("These " + std::to_string(differences.size()) +
                          " parameter(s) differ from the settings file after the write:\n" +
                          DifferencesText(differences));
        }
    } else {
        // Null says that no check was made, which an empty array would confuse with a check that
        // found no difference.
        report.json().Null("differences");
    }
    if (skipped.empty() && differences.empty()) {
        return report.Finish(code);
    }
    std::string message;
    if (!skipped.empty()) {
        message = "the settings write is incomplete: " + std::to_string(skipped.size()) +
                  " parameter(s) were not sent.";
    }
    if (!differences.empty()) {
        // The space is added only after a first sentence. With 2 skipped and 1 differing the text
        // reads "the settings write is incomplete: 2 parameter(s) were not sent. 1 parameter(s)
        // differ after the write."
        message += std::string(message.empty() ? "" : " ") + std::to_string(differences.size()) +
                   " parameter(s) differ after the write.";
    }
    message +=
        "\nWhat to do: correct the settings file (each parameter above says what is wrong) "
        "and write it again.";
    // The exit status is given explicitly because `code` can be 0 here: the write sent everything,
    // but the values read back differ.
    return report.FinishShort(code, kExitFailure, message);
}

// Tells what a write would do by reading alone: the printer's settings go into a snapshot and the
// file is compared with that.
int RunSettingsDiffOn(CommandReport& report, PrinterSession& session, const std::u16string& printer,
                      const std::string& settingsPath, const std::string& referencePath) {
    const qtlops::SettingsSnapshot snapshot;
    if (!snapshot.error().empty()) {
        // No step has run on the printer yet, so there is no library code to report, only the exit
        // status.
        return report.Fail(kExitFailure, snapshot.error());
    }
    report.Status("Reading the printer's settings to compare them with " + settingsPath +
                  " (nothing is sent):\n");
    const StepResult step = ReadSnapshot(session, snapshot, printer, referencePath);
    report.StepTime("settings_ms", step.elapsedMs);
    // An incomplete read passes on purpose: the values that did arrive are compared and shown
    // first, and the shortfall is told at the end.
    if (step.code != 0 && step.code != LDR_SETTINGS_INCOMPLETE) {
        return report.Finish(step.code, "the settings read");
    }
    const qtlops::SettingsComparison comparison =
        qtlops::CompareWithPrinter(settingsPath, snapshot.path(), referencePath);
    const std::vector<SettingDifference>& changes = comparison.changes;
    const std::vector<NamedSetting>& skipped = comparison.notSent;
    report.json()
        .Array("changes", DifferencesJson(changes))
        .Array("keys_not_sent", NamedSettingsJson(skipped));
    if (changes.empty()) {
        report.Result("A write of " + settingsPath + " would change nothing.\n");
    } else {
        report.Result("A write of " + settingsPath + " would change " +
                      std::to_string(changes.size()) + " parameter(s):\n" +
                      DifferencesText(changes));
    }
    if (!skipped.empty()) {
        report.Result("It would not send " + std::to_string(skipped.size()) + " parameter(s):\n" +
                      NamedSettingsText(skipped));
    }
    // This comes before the test for differences: with values unread, neither "differs" nor "same"
    // would be a sound answer, so the command fails even when changes were listed above.
    if (step.code == LDR_SETTINGS_INCOMPLETE) {
        return report.FinishShort(step.code, kExitFailure,
                                  "some of the printer's values could not be read (shown as "
                                  "\"not read\"): the comparison is incomplete.\nWhat to do: "
                                  "check that the printer is on and online, then run the "
                                  "command again.");
    }
    // A parameter that a write would not send is a difference too: the
    // printer would not end up holding the file's values.
    if (!changes.empty() || !skipped.empty()) {
        // Told to the report before Finish, which gets 0 because the read itself succeeded; the
        // difference is a finding and not an error of the printer.
        report.FoundDifference();
    }
    return report.Finish(0);
}

}  // namespace carrow_cli
