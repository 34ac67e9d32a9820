#include "dialog_messages.h"

#include "operation_outcome.h"
#include "program_texts.h"
#include "qtl/text.h"
#include "result_report.h"
#include "settings_keys.h"

namespace qtlloader {

const char16_t* SettleStatus(bool afterDownload, const carrow_verdict::VerdictOutcome* verdict) {
    using carrow_verdict::Verdict;
    if (!afterDownload) {
        return kStatusVersionOk;
    }
    if (verdict == nullptr) {
        return kStatusDownloadDone;
    }
    switch (verdict->verdict) {
        case Verdict::Failed:
            return kStatusDownloadFailed;
        case Verdict::Mismatch:
            return kStatusDownloadMismatch;
        case Verdict::Unchanged:
        case Verdict::Unconfirmed:
            return kStatusDownloadUnconfirmed;
        case Verdict::Verified:
        case Verdict::Changed:
            break;
    }
    return kStatusDownloadDone;
}

std::string VerdictMessage(const carrow_verdict::VerdictOutcome& verdict) {
    using carrow_verdict::Verdict;
    switch (verdict.verdict) {
        case Verdict::Mismatch:
            return std::string(kMsgDownloadMismatch) + "\n\n" +
                   carrow_verdict::DescribeVerdict(verdict);
        case Verdict::Unconfirmed:
            return std::string(kMsgDownloadUnconfirmed) + "\n\n" + kMsgUnconfirmedNext;
        case Verdict::Unchanged:
            return std::string(kMsgDownloadUnconfirmed) + "\n\n" +
                   carrow_verdict::DescribeVerdict(verdict);
        default:
            return {};
    }
}

std::string RefusalMessage(qtlops::FileRefusal refusal, const std::string& reason,
                           std::string_view extension) {
    std::string text = std::string(kMsgDownloadRefused) + "\n\n" + reason + "\n";
    if (refusal == qtlops::FileRefusal::WrongType || refusal == qtlops::FileRefusal::Empty) {
        return text +
               "Nothing was sent to the printer: choose the file of this type (its name ends in " +
               std::string(extension) + "), then press \"Download\" again.";
    }
    return text + "Nothing was sent to the printer: check the file, then press \"Download\" again.";
}

std::string IncompleteSettingsMessage(const std::u16string& sent, const std::u16string& created,
                                      const std::u16string& reference, DWORD result,
                                      const std::string& deviceNode, const std::string& logFolder) {
    std::string text;
    if (sent.empty()) {
        const auto missing = SettingsNotRead(created, reference);
        text = std::string(kMsgSettingsReadIncomplete) + "\n\nThe settings file " +
               FileNameOf(qtl::Utf16ToUtf8(created)) + " was written, but " +
               std::to_string(missing.size()) +
               " parameter(s) got no answer from the printer; their values are empty:\n" +
               LeftOutLines(missing) +
               "Check that the printer is on and online, then read the settings again; do not "
               "write this file back before its values are complete.";
    } else {
        const auto skipped = SettingsNotSent(sent, reference);
        text = std::string(kMsgSettingsWriteIncomplete) + "\n\n" + std::to_string(skipped.size()) +
               " parameter(s) were not sent; the printer keeps its values for them:\n" +
               LeftOutLines(skipped) +
               "Correct these values in the settings file, then write the settings again.";
    }
    return text + "\n\n" + ResultReport(result, deviceNode, logFolder);
}

}  // namespace qtlloader
