// The settings write: the value of every parameter that the reference file
// lists is taken from the settings file and sent to the printer.
#include <string>
#include <vector>

#include "conf/conf.h"
#include "conf/text_file.h"
#include "ini_loader.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/text.h"

namespace carrow {

namespace {

// 0 when the files can be used for a write; else the result that refuses it.
// An unreadable reference file is only noted: no parameter is then sent.
DWORD CheckWriteFiles(const char16_t* settingsFile, const char16_t* referenceFile) {
    // The reference file holds codes, not values: sending them would overwrite
    // every setting of the printer with a code.
    if (IsReferenceItself("WriteINI", settingsFile, referenceFile,
                          "nothing was sent. Choose a settings file written by a settings read.")) {
        return kIniSameFileResult;
    }
    if (!CTextLineReader(qtl::U16View(settingsFile)).IsOpen()) {
        // Every parameter would lack its value: nothing to send.
        IniLog(
            qtl::Format("WriteINI: the settings file %s cannot be opened; nothing was sent. Check "
                        "that it exists and can be read. \n",
                        qtl::Utf16ToUtf8(qtl::U16View(settingsFile)).c_str()));
        return kIniSettingsMissingResult;
    }
    if (!CTextLineReader(qtl::U16View(referenceFile)).IsOpen()) {
        LogUnreadableReference("WriteINI", referenceFile, "sent");
    }
    return 0;
}

// The parameters are sent back to back in moments; the pauses after the
// closing sequence take most of a write's time. The progress gives the
// parameters this share and moves on through the pauses, so that the bar is
// full only when the write is.
constexpr double kParametersShare = 80.0;
constexpr double kAfterClosingShare = 10.0;

// Waits `ms` (system ms) in ten steps, moving the progress from `from` to
// `to` percent.
void PauseAdvancing(DWORD ms, double from, double to) {
    constexpr int kSteps = 10;
    for (int step = 1; step <= kSteps; ++step) {
        Sleep(ms / kSteps);
        nDownloadProgress.store(static_cast<float>(from + (to - from) * step / kSteps));
    }
}

// Sends the parameters of the plan back to back, advancing the progress;
// those left out go into `skipped`. Returns the result of the first write
// that failed (no parameter follows it), else 0.
DWORD SendParameters(CQTLINILoader& loader, const std::vector<SettingsWriteStep>& steps,
                     IniKeyList& skipped) {
    std::size_t done = 0;
    for (const SettingsWriteStep& step : steps) {
        if (!step.excluded && !step.Sent()) {
            IniLog(qtl::Format("WriteINI: %s is not sent: %s \n", Narrow(step.fullKey).c_str(),
                               step.skipReason.c_str()));
            skipped.Add(step.fullKey);
        } else if (step.Sent()) {
            const IniCommand command = BuildSetCommand(step.code, step.value);
            const DWORD failed = loader.WriteCommand(command.data());
            if (failed != 0) {
                return failed;
            }
        }
        ++done;
        nDownloadProgress.store(static_cast<float>(
            static_cast<double>(done) / static_cast<double>(steps.size()) * kParametersShare));
    }
    return 0;
}

}  // namespace

DWORD CQTLINILoader::WriteINI(const char16_t* settingsFile, const char16_t* referenceFile) {
    const DWORD refused = CheckWriteFiles(settingsFile, referenceFile);
    if (refused != 0) {
        return refused;
    }
    const CConf settings(settingsFile);
    const CConf reference(referenceFile);
    IniKeyList skipped;  // the parameters left out
    const DWORD failed = SendParameters(*this, PlanSettingsWrite(reference, settings), skipped);
    const DWORD closing = WriteCommand(kIniClosingSequence);
    PauseAdvancing(kAfterClosingSequencePauseMs, kParametersShare,
                   kParametersShare + kAfterClosingShare);
    SendFinalSequence();
    nDownloadProgress.store(100.0f);
    if (failed != 0) {
        return failed;
    }
    if (closing == 0 && skipped.count > 0) {
        // Everything else was sent; the printer keeps its old values for these.
        IniLog(
            qtl::Format("WriteINI: settings incomplete (0x%x): %zu parameter(s) not sent: %s. "
                        "The printer keeps its values for them; correct the settings file and "
                        "write it again. \n",
                        LDR_SETTINGS_INCOMPLETE, skipped.count, skipped.text.c_str()));
        return LDR_SETTINGS_INCOMPLETE;
    }
    return closing;
}

}  // namespace carrow
