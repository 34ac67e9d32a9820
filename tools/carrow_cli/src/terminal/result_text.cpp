/*
 * Builds the texts that explain a result code to the user. DescribeResult prefers carrow's own
 * wording, falls back to the system's text and then to a fixed phrase; ResultSentence puts its
 * name and meaning into one sentence. Two further functions word the next step when the program
 * holding the port or the claim is known.
 */
#include "result_text.h"

#include "command_line_results.h"
#include "qtl/device_errors.h"
#include "qtl/error_text.h"
#include "qtl/format.h"
#include "qtl/port_lock.h"
#include "qtl/registry.h"

namespace carrow_cli {

namespace {

constexpr char kMonitorNotStarted[] =
    "the port monitor qtl-monitor does not run, and the printer table says not to start it "
    "on demand (AutoStart=0 in the monitor's key): start it yourself (qtl-monitor --daemon), "
    "or remove that value, then run the command again";

}  // namespace

// Only a stored AutoStart of 0 counts as disabled; a missing key or value gives false. The
// registry is loaded anew at each call, so DescribeResult compares the code first.
bool MonitorAutoStartDisabled() {
    const qtl::registry::Hive hive = qtl::registry::Load();
    const qtl::registry::Key* key = hive.FindKey(
        u"HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Print\\Monitors\\Quintal "
        u"Monitor");
    const qtl::registry::Value* value = key != nullptr ? key->FindValue(u"AutoStart") : nullptr;
    return value != nullptr && qtl::registry::AsDword(*value) == DWORD{0};
}

ResultText DescribeResult(DWORD code) {
    ResultText text;
    // Lower-case hexadecimal without padding: code 32 gives "0x20".
    text.hex = qtl::Format("0x%x", code);
    if (const auto known = FindCommandLineResult(code)) {
        text.name = known->name != nullptr ? known->name : "";
        text.meaning = known->meaning != nullptr ? known->meaning : qtl::SystemErrorText(code);
        text.nextStep = known->nextStep;
        // No start was tried when the printer table switches it off.
        if (code == RPC_S_SERVER_UNAVAILABLE && MonitorAutoStartDisabled()) {
            text.nextStep = kMonitorNotStarted;
        }
        return text;
    }
    text.meaning = qtl::SystemErrorText(code);
    if (text.meaning.empty()) {
        text.meaning = "a result code without a known meaning";
    }
    // The code may have nothing to do with the printer, so the log is named as well.
    text.nextStep = std::string(CommandLineCheckPrinterStep()) +
                    "; Carrow.log in the current folder has the details";
    return text;
}

// Without a holder the text is the same as in the ERROR_SHARING_VIOLATION row.
std::string PortInUseStep(const std::optional<qtl::portlock::Holder>& holder) {
    if (!holder) {
        return qtlloader::kPortInUseStep;
    }
    return "the printer's port is in use by " + qtl::portlock::DescribeHolder(*holder) +
           ": close it and try again";
}

std::string ClaimHeldStep(const qtl::lm::ClaimHolder& holder) {
    return "the printer is in use by " + qtl::lm::DescribeClaimHolder(holder) +
           ": wait until it has finished, or close it, then run the command again";
}

std::string ResultSentence(DWORD code) {
    const ResultText text = DescribeResult(code);
    std::string sentence = "result " + CodeText(code);
    if (!text.name.empty()) {
        sentence += " " + text.name;
    }
    sentence += ": " + text.meaning;
    // A meaning may already end in a full stop; this keeps it from being doubled.
    if (!sentence.ends_with('.')) {
        sentence += '.';
    }
    return sentence;
}

}  // namespace carrow_cli
