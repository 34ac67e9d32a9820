/*
 * Turns a result code into text for the user: separate fields for the command line in
 * ExplainCommandLineResult, and one report of several lines in ResultReport. Both start from
 * ExplainResult, which takes the wording of the code table or falls back to the system's error
 * text and general advice. They then look at the machine itself, at who holds the port or the
 * claim, whether the node exists and whether the monitor listens, and put what they find in place
 * of the general advice. Those answers describe the moment of the call, not that of the failure.
 */
#include "result_report.h"

#include <sys/stat.h>

#include <cerrno>

#include "prt_api.h"
#include "qtl/device_errors.h"
#include "qtl/devices/node_access.h"
#include "qtl/error_text.h"
#include "qtl/format.h"
#include "qtl/lm_claim_holder.h"
#include "qtl/lm_transport.h"
#include "qtl/port_lock.h"
#include "qtl/registry.h"
#include "qtl/runtime_dir.h"
#include "qtl/visible_text.h"
#include "result_codes.h"

namespace qtlloader {

namespace {

constexpr char kMonitorNotStarted[] =
    "the port monitor qtl-monitor does not run, and the printer table says not to start it "
    "on demand (AutoStart=0 in the monitor's key): start it yourself (qtl-monitor --daemon), "
    "or remove that value, then run the command again";

constexpr char kMonitorEndedMeaning[] =
    "the port monitor qtl-monitor ended during the operation, not the printer's line";
constexpr char kMonitorEndedStep[] =
    "see the system log for why qtl-monitor ended, then run carrow version (it starts the "
    "monitor again unless the printer table says AutoStart=0): it shows what the printer holds "
    "and takes it out of its load mode; then run the command again if it is still needed";

}  // namespace

// Only a value that is there and reads as zero switches the start off; a missing key or a missing
// value leaves it on. The registry is loaded anew on each call, so a changed table is noticed.
bool MonitorAutoStartDisabled() {
    const qtl::registry::Hive hive = qtl::registry::Load();
    const qtl::registry::Key* key = hive.FindKey(
        u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal "
        u"Monitor");
    const qtl::registry::Value* value = key != nullptr ? key->FindValue(u"AutoStart") : nullptr;
    return value != nullptr && qtl::registry::AsDword(*value) == DWORD{0};
}

ResultExplanation ExplainResult(DWORD code, Audience audience) {
    const bool dialog = audience == Audience::Dialog;
    ResultExplanation text;
    text.code = CodeText(code);
    text.hex = qtl::Format("0x%x", code);
    if (const auto known = FindKnownResult(code, audience)) {
        text.name = known->name;
        // A null meaning must not reach the string, so the system's text is fetched for it here.
        text.meaning = known->meaning != nullptr ? known->meaning : qtl::SystemErrorText(code);
        text.nextStep = known->nextStep;
        // No start was tried when the printer table switches it off.
        if (!dialog && code == RPC_S_SERVER_UNAVAILABLE && MonitorAutoStartDisabled()) {
            text.nextStep = kMonitorNotStarted;
        }
        return text;
    }
    // The dialog does not ask the system about codes with kOwnCodeBit set; they get the general
    // wording below. The command line asks for any code and uses that wording only if the answer
    // is empty.
    text.meaning = dialog && (code & kOwnCodeBit) != 0 ? std::string() : qtl::SystemErrorText(code);
    if (text.meaning.empty()) {
        text.meaning =
            dialog ? "a result without a known meaning" : "a result code without a known meaning";
    }
    text.nextStep = CheckPrinterStep(audience);
    if (!dialog) {
        text.nextStep += "; Carrow.log in the current folder has the details";
    }
    return text;
}

std::string ResultSentence(DWORD code) {
    const ResultExplanation text = ExplainResult(code, Audience::CommandLine);
    std::string sentence = "result " + text.code;
    if (!text.name.empty()) {
        sentence += " " + text.name;
    }
    sentence += ": " + text.meaning;
    // The meaning may come from the system with its own full stop, which must not be doubled.
    if (!sentence.ends_with('.')) {
        sentence += '.';
    }
    return sentence;
}

std::string PortInUseStep(const std::optional<qtl::portlock::Holder>& holder) {
    if (!holder) {
        return kPortInUseStep;
    }
    return "the printer's port is in use by " + qtl::portlock::DescribeHolder(*holder) +
           ": close it and try again";
}

std::string ClaimHeldStep(const qtl::lm::ClaimHolder& holder) {
    return "the printer is in use by " + qtl::lm::DescribeClaimHolder(holder) +
           ": wait until it has finished, or close it, then run the command again";
}

// The fields are refined in order, and later findings win: the step from the table gives way to
// one that names the holder, and that in turn to the news that the monitor ended. Without a device
// node or a printer name, the lookups that need them are skipped and the general step stays.
CommandLineResult ExplainCommandLineResult(DWORD code, const std::string& deviceNode,
                                           const std::u16string& printer) {
    CommandLineResult result;
    ResultExplanation& text = result.text;
    text = ExplainResult(code, Audience::CommandLine);
    if (code == ERROR_SHARING_VIOLATION && !deviceNode.empty()) {
        const auto holder = qtl::portlock::FindHolder(deviceNode);
        // Set even if no holder is found: PortInUseStep then gives the general text.
        text.nextStep = PortInUseStep(holder);
        if (holder) {
            result.portHolder = qtl::portlock::DescribeHolder(*holder);
        }
    }
    if (code == WAIT_TIMEOUT && !printer.empty()) {
        if (const auto holder = qtl::lm::AskClaimHolder(printer)) {
            text.nextStep = ClaimHeldStep(*holder);
            result.claimHolder = qtl::lm::DescribeClaimHolder(*holder);
        }
    }
    // The line to the printer seems broken when it was the port monitor
    // that went away: that is said instead of blaming the cable.
    result.sentence = ResultSentence(code);
    // Both codes can also come from a line that really broke. Only when nobody listens on the
    // monitor's socket is the monitor taken as the cause, and meaning, step and sentence are then
    // replaced together so that they do not contradict each other.
    if ((code == PRT_COMMUNICATION_BROKEN || code == RPC_S_CALL_FAILED) &&
        !qtl::lm::SomeoneListens(qtl::MonitorSocketPath())) {
        text.meaning = kMonitorEndedMeaning;
        text.nextStep = kMonitorEndedStep;
        result.sentence =
            "result " + text.hex + (text.name.empty() ? "" : " " + text.name) + ": " + text.meaning;
        result.monitorEnded = true;
    }
    if (code != 0) {
        // A printer whose node is not there: the node is named.
        result.missingNode = MissingNodeSentence(code, deviceNode);
    }
    if (code == ERROR_ACCESS_DENIED && !deviceNode.empty()) {
        result.accessAdvice = qtl::devices::AccessDeniedAdvice(deviceNode);
    }
    return result;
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
    // The order matters: errno tells something only after stat has failed. ENOENT and ENOTDIR
    // prove that the node is missing; after another error, such as a folder that may not be
    // searched, it may well be there, so nothing is claimed. A symbolic link whose target is gone
    // counts as missing, because stat follows links.
    if (code != ERROR_NOT_READY || deviceNode.empty() || ::stat(deviceNode.c_str(), &facts) == 0 ||
        (errno != ENOENT && errno != ENOTDIR)) {
        return {};
    }
    return "The printer's device node " + qtl::VisibleText(deviceNode) +
           " is not there: plug the printer in and switch it on, or correct its Device path in "
           "the printer table (carrow printers), then try again.";
}

// The first line gives the result; exactly one branch of the chain below then adds the advice, the
// general step coming last. The advice on access rights and the hint to the log are added
// independently of that choice.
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
            // The general step is repeated here because a port in use does not reach the last
            // branch, even when its holder cannot be found.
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
