#include "result_report.h"

#include <sys/stat.h>

#include <cerrno>

#include "qtl/device_errors.h"
#include "qtl/devices/node_access.h"
#include "qtl/error_text.h"
#include "qtl/lm_claim_holder.h"
#include "qtl/port_lock.h"
#include "qtl/visible_text.h"
#include "result_codes.h"

namespace qtlloader {

ResultExplanation ExplainResult(DWORD code) {
    ResultExplanation text;
    text.code = CodeText(code);
    if (const auto known = FindKnownResult(code)) {
        text.name = known->name;
        text.meaning = known->meaning != nullptr ? known->meaning : qtl::SystemErrorText(code);
        text.nextStep = known->nextStep;
        return text;
    }
    text.meaning = (code & kOwnCodeBit) != 0 ? std::string() : qtl::SystemErrorText(code);
    if (text.meaning.empty()) {
        text.meaning = "a result without a known meaning";
    }
    text.nextStep = CheckPrinterStep();
    return text;
}

std::string PortInUseSentence(const qtl::portlock::Holder& holder) {
    return "The printer's port is in use by " + qtl::portlock::DescribeHolder(holder) +
           ": close it and try again.";
}

std::string LogHint(const std::string& logFolder) {
    return "Carrow.log in " + logFolder + " has the details.";
}

std::string ClaimHeldSentence(const qtl::lm::ClaimHolder& holder) {
    return "The printer is in use by " + qtl::lm::DescribeClaimHolder(holder) +
           ": wait until it has finished, or close it, then try again.";
}

std::string MissingNodeSentence(DWORD code, const std::string& deviceNode) {
    struct stat facts {};
    if (code != ERROR_NOT_READY || deviceNode.empty() || ::stat(deviceNode.c_str(), &facts) == 0 ||
        (errno != ENOENT && errno != ENOTDIR)) {
        return {};
    }
    return "The printer's device node " + qtl::VisibleText(deviceNode) +
           " is not there: plug the printer in and switch it on, or correct its Device path in "
           "the printer table (carrow printers), then try again.";
}

std::string ResultReport(DWORD code, const std::string& deviceNode, const std::string& logFolder,
                         const std::u16string& printer) {
    const ResultExplanation text = ExplainResult(code);
    std::string report = "Result " + text.code;
    if (!text.name.empty()) {
        report += " " + text.name;
    }
    report += ": " + text.meaning;
    if (report.back() != '.') {
        report += '.';
    }
    if (code == ERROR_SHARING_VIOLATION && !deviceNode.empty()) {
        // The program that holds the node, where it can be seen.
        if (const auto holder = qtl::portlock::FindHolder(deviceNode)) {
            report += "\n" + PortInUseSentence(*holder);
        } else {
            report += "\nWhat to do: " + text.nextStep + ".";
        }
    } else if (const auto claim = code == WAIT_TIMEOUT && !printer.empty()
                                      ? qtl::lm::AskClaimHolder(printer)
                                      : std::nullopt) {
        // The time-out of a claim that another program holds: the monitor
        // knows which one.
        report += "\n" + ClaimHeldSentence(*claim);
    } else if (const std::string missing = MissingNodeSentence(code, deviceNode);
               !missing.empty()) {
        report += "\n" + missing;
    } else {
        report += "\nWhat to do: " + text.nextStep + ".";
    }
    if (code == ERROR_ACCESS_DENIED && !deviceNode.empty()) {
        report += "\n" + qtl::devices::AccessDeniedAdvice(deviceNode);
    }
    if (!logFolder.empty()) {
        report += "\n" + LogHint(logFolder);
    }
    return report;
}

}  // namespace qtlloader
