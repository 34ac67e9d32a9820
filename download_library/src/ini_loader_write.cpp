// The settings write: the value of every parameter that the reference file
// lists is taken from the settings file and sent to the printer.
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

// Why a parameter is not sent, or empty text when it is sent.
std::string SkipReason(const std::u16string& codeText, const IniNumber& code,
                       const std::u16string& valueText, const IniNumber& value) {
    if (code.status == IniNumber::Status::kOutOfRange) {
        return qtl::Format("its code %s does not fit 32 bits; correct it in the reference file",
                           Narrow(codeText).c_str());
    }
    if (valueText.empty()) {
        return "the settings file holds no value for it; read the settings again or add the "
               "value";
    }
    if (value.status == IniNumber::Status::kNoDigits) {
        return qtl::Format("its value \"%s\" is not a number; correct it in the settings file",
                           Narrow(valueText).c_str());
    }
    if (value.status == IniNumber::Status::kOutOfRange) {
        return qtl::Format(
            "its value %s lies beyond -2147483648 to 2147483647; correct it in the settings file",
            Narrow(valueText).c_str());
    }
    return {};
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
    const std::size_t count = reference.GetCount();
    std::size_t done = 0;
    DWORD failed = 0;
    for (const auto& [fullKey, codeText] : reference) {
        if (!IsExcludedIniCode(codeText)) {
            const std::u16string valueText = settings.GetValue(fullKey);
            const IniNumber code = ParseIniCode(codeText);  // no digits: code 0
            const IniNumber value = ParseIniValue(valueText);
            const std::string skip = SkipReason(codeText, code, valueText, value);
            if (!skip.empty()) {
                Log(qtl::Format("WriteINI: %s is not sent: %s \n", Narrow(fullKey).c_str(),
                                skip.c_str()));
            } else {
                const IniCommand command = BuildSetCommand(code.value, value.value);
                failed = WriteCommand(command.data());
                if (failed != 0) {
                    break;
                }
            }
        }
        ++done;
        nDownloadProgress.store(
            static_cast<float>(static_cast<double>(done) / static_cast<double>(count) * 100.0));
    }
    const DWORD closing = WriteCommand(kIniClosingSequence);
    Sleep(kPauseAfterClosingMs);
    SendFinalSequence();
    return failed != 0 ? failed : closing;
}

}  // namespace carrow
