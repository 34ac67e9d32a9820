// The settings read: every parameter that the reference file lists is asked
// for, and the settings file is written with the printer's values.
#include <cstdint>
#include <string>

#include "conf/conf.h"
#include "conf/conf_generator.h"
#include "conf/text_file.h"
#include "ini_loader.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/text.h"
#include "report_error.h"

namespace carrow {

DWORD CQTLINILoader::QueryParameter(const char* command, std::int64_t code, IniValue& value,
                                    DWORD firstWait) {
    const DWORD written = WriteCommand(command);
    BYTE found = 0;
    Sleep(kPauseAfterQueryMs);
    DWORD read = 0;
    for (int answers = 0; answers <= kMostForeignAnswers; ++answers) {
        LONG answerCode = 0;
        read = CallPrtRead(firstWait, kAnswerReads, PRT_SETTING_VALUE, found, value.data(),
                           "WriteINI:", value.size(), &answerCode);
        // The answer carries the code as the printer's 32-bit pattern.
        if (found == 0 ||
            static_cast<std::uint32_t>(answerCode) == static_cast<std::uint32_t>(code)) {
            break;
        }
        IniLog(
            qtl::Format("ReadINI: an answer for parameter %ld (value %s) came while parameter "
                        "%lld was asked for; it is dropped \n",
                        static_cast<long>(answerCode), value.data(), static_cast<long long>(code)));
        answersOwed_ = answersOwed_ > 0 ? answersOwed_ - 1 : 0;
        value.fill('\0');
        found = 0;
    }
    ReportError(nullptr, read,
                found != 0 ? " ReadINI success Cmd = %s : inivalue = %s \n"
                           : " ReadINI failed Cmd = %s : inivalue = %s \n",
                command, value.data());
    return written;
}

DWORD CQTLINILoader::ReadParameter(const std::u16string& fullKey, std::u16string& value) {
    const IniNumber code = ParseIniCode(value);
    if (code.status == IniNumber::Status::kOutOfRange) {
        IniLog(
            qtl::Format("ReadINI: %s: the code %s does not fit 32 bits; the parameter is not "
                        "read. Correct its code in the reference file. \n",
                        Narrow(fullKey).c_str(), Narrow(value).c_str()));
        value.clear();
        return 0;
    }
    // A code text without digits is code 0.
    const IniCommand command = BuildQueryCommand(code.value);
    IniValue answer{};
    Sleep(kPauseBeforeQueryMs);
    DWORD result = QueryParameter(command.data(), code.value, answer, kAnswerFirstWaitMs);
    if (result == 0 && answer[0] == '\0') {
        // No answer in the first window: ask once more with a wider one.
        IniLog(qtl::Format("ReadINI: %s got no answer; it is asked for once more \n",
                           Narrow(fullKey).c_str()));
        Sleep(kPauseBeforeQueryMs);
        result = QueryParameter(command.data(), code.value, answer, kRetryFirstWaitMs);
        if (result == 0 && answer[0] != '\0') {
            // Both queries reached the printer: one answer is still to come.
            ++answersOwed_;
        }
    }
    value = qtl::Latin1ToUtf16(answer.data());
    return result;
}

void CQTLINILoader::DropOwedAnswers() {
    for (; answersOwed_ > 0; --answersOwed_) {
        IniValue value{};
        BYTE found = 0;
        LONG answerCode = 0;
        CallPrtRead(kRetryFirstWaitMs, kAnswerReads, PRT_SETTING_VALUE, found, value.data(),
                    "WriteINI:", value.size(), &answerCode);
        if (found == 0) {
            // The printer never answered one of the two queries.
            answersOwed_ = 0;
            return;
        }
        IniLog(
            qtl::Format("ReadINI: the second answer for parameter %ld (value %s) came after "
                        "its value was read; it is dropped \n",
                        static_cast<long>(answerCode), value.data()));
    }
}

DWORD CQTLINILoader::ReadINI(const char16_t* referenceFile, IniHeader header,
                             const char16_t* settingsFile) {
    // Writing the settings file would empty the reference file before it is
    // read.
    if (IsReferenceItself("ReadINI", settingsFile, referenceFile,
                          "nothing was read. Choose another name for the settings file.")) {
        return kIniSameFileResult;
    }
    if (!CTextLineReader(qtl::U16View(referenceFile)).IsOpen()) {
        LogUnreadableReference("ReadINI", referenceFile, "read");
    }
    CConf table(referenceFile);
    answersOwed_ = 0;
    const std::size_t count = table.GetCount();
    std::size_t done = 0;
    IniKeyList missing;  // the parameters without a value
    for (auto& [fullKey, value] : table) {
        const DWORD result = ReadParameter(fullKey, value);
        if (result != 0) {
            return result;
        }
        if (value.empty()) {
            missing.Add(fullKey);
        }
        ++done;
        nDownloadProgress.store(static_cast<float>(static_cast<double>(done) /
                                                   static_cast<double>(count + 20) * 100.0));
    }

    const CConfGenerator settings(qtl::U16View(referenceFile), qtl::U16View(settingsFile), table,
                                  header);
    nDownloadProgress.store(100.0f);
    DropOwedAnswers();
    SendFinalSequence();
    if (!settings.IsWritten()) {
        IniLog(
            qtl::Format("ReadINI: the settings file %s cannot be created or written completely; "
                        "check that its folder exists and can be written and that the disk has "
                        "room, then read the settings again. \n",
                        qtl::Utf16ToUtf8(qtl::U16View(settingsFile)).c_str()));
        return settings.WriteError();  // ERROR_DISK_FULL or kIniCannotCreateResult
    }
    if (missing.count > 0) {
        IniLog(
            qtl::Format("ReadINI: settings incomplete (0x%x): no value was read for %zu of %zu "
                        "parameter(s): %s. The settings file holds them with empty values; check "
                        "the printer and read the settings again. \n",
                        LDR_SETTINGS_INCOMPLETE, missing.count, count, missing.text.c_str()));
        return LDR_SETTINGS_INCOMPLETE;
    }
    return 0;
}

}  // namespace carrow
