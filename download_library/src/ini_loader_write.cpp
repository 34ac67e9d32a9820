// The settings write: the value of every parameter that the reference file
// lists is taken from the settings file and sent to the printer.
#include <string>
#include <vector>

#include "conf/conf.h"
#include "conf/text_file.h"
#include "ini_loader.h"
#include "log_file.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/text.h"

namespace carrow {

namespace {

constexpr DWORD kPauseAfterClosingMs = 1000;

void Log(const std::string& line) {
    LogLine(line.c_str());
}

std::string Narrow(const std::u16string& text) {
    return qtl::Utf16ToLatin1(text);
}

}  // namespace

DWORD CQTLINILoader::WriteINI(const char16_t* settingsFile, const char16_t* referenceFile) {
    if (IsSameIniFile(settingsFile, referenceFile)) {
        // The reference file holds codes, not values: sending them would
        // overwrite every setting of the printer with a code.
        Log(
            qtl::Format("WriteINI: the settings file %S is the reference file itself; nothing was "
                        "sent. Choose a settings file written by a settings read. \n",
                        settingsFile));
        return kIniSameFileResult;
    }
    if (!CTextLineReader(qtl::U16View(settingsFile)).IsOpen()) {
        // Every parameter would lack its value: nothing to send.
        Log(
            qtl::Format("WriteINI: the settings file %S cannot be opened; nothing was sent. Check "
                        "that it exists and can be read. \n",
                        settingsFile));
        return kIniSettingsMissingResult;
    }
    if (!CTextLineReader(qtl::U16View(referenceFile)).IsOpen()) {
        Log(qtl::Format("WriteINI: the reference file %S cannot be opened; no parameter is sent \n",
                        referenceFile));
    }
    const CConf settings(settingsFile);
    const CConf reference(referenceFile);
    const std::vector<SettingsWriteStep> steps = PlanSettingsWrite(reference, settings);
    std::size_t done = 0;
    std::string skipped;  // full keys of the parameters left out
    std::size_t skippedCount = 0;
    DWORD failed = 0;
    for (const SettingsWriteStep& step : steps) {
        if (!step.excluded && !step.Sent()) {
            Log(qtl::Format("WriteINI: %s is not sent: %s \n", Narrow(step.fullKey).c_str(),
                            step.skipReason.c_str()));
            skipped += (skipped.empty() ? "" : ", ") + Narrow(step.fullKey);
            ++skippedCount;
        } else if (step.Sent()) {
            const IniCommand command = BuildSetCommand(step.code, step.value);
            failed = WriteCommand(command.data());
            if (failed != 0) {
                break;
            }
        }
        ++done;
        nDownloadProgress.store(static_cast<float>(static_cast<double>(done) /
                                                   static_cast<double>(steps.size()) * 100.0));
    }
    const DWORD closing = WriteCommand(kIniClosingSequence);
    Sleep(kPauseAfterClosingMs);
    SendFinalSequence();
    if (failed != 0) {
        return failed;
    }
    if (closing == 0 && skippedCount > 0) {
        // Everything else was sent; the printer keeps its old values for these.
        Log(
            qtl::Format("WriteINI: settings incomplete (0x%x): %zu parameter(s) not sent: %s. "
                        "The printer keeps its values for them; correct the settings file and "
                        "write it again. \n",
                        LDR_SETTINGS_INCOMPLETE, skippedCount, skipped.c_str()));
        return LDR_SETTINGS_INCOMPLETE;
    }
    return closing;
}

}  // namespace carrow
