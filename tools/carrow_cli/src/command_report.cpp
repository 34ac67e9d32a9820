#include "command_report.h"

#include <cmath>

#include "qtl/devices/node_access.h"
#include "qtl/time_scale.h"
#include "result_text.h"

namespace carrow_cli {

namespace {

constexpr int kLabelWidth = 10;

// NaN, infinity, zero and negative times become 0, since llround has no defined result for the
// first two. Others round to the nearest whole number: 12.5 gives 13.
std::int64_t WholeMilliseconds(double ms) {
    return std::isfinite(ms) && ms > 0 ? static_cast<std::int64_t>(std::llround(ms)) : 0;
}

}  // namespace

JsonObject IdentifiersJson(const ModuleIdentifiers& identifiers) {
    JsonObject object;
    for (std::size_t i = 0; i < kModuleKindCount; ++i) {
        // A kind without an identifier is written as null, so the object has the same keys for
        // every printer.
        if (identifiers.byKind[i].empty()) {
            object.Null(kModuleKinds[i].key);
        } else {
            object.Text(kModuleKinds[i].key, identifiers.byKind[i]);
        }
    }
    return object;
}

std::string IdentifiersTable(const ModuleIdentifiers& identifiers) {
    std::string table;
    for (std::size_t i = 0; i < kModuleKindCount; ++i) {
        std::string label(kModuleKinds[i].label);
        // Pads a short label with blanks to 10 characters and cuts a longer one, which keeps the
        // columns in line.
        label.resize(kLabelWidth, ' ');
        table += "  " + label + " (" + std::string(kModuleKinds[i].extension) + ")  " +
                 (identifiers.byKind[i].empty() ? "-" : identifiers.byKind[i]) + "\n";
    }
    return table;
}

// Time 0 gives "1970-01-01T00:00:00Z". gmtime_r fills the local struct, so no static buffer is
// shared between calls.
std::string UtcTime(std::time_t time) {
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(text, length);
}

CommandReport::CommandReport(const CommandLine& line)
    : line_(line), started_(std::time(nullptr)), startMs_(qtl::SystemMilliseconds()) {
    // "carrow settings read" gives "settings read".
    const std::string name = CommandName(line.command);
    const std::size_t blank = name.find(' ');
    json_.Text("command", blank == std::string::npos ? name : name.substr(blank + 1));
}

void CommandReport::StepTime(std::string_view name, double milliseconds) {
    times_.Number(name, WholeMilliseconds(milliseconds));
}

// Silent with --json, so that standard output carries nothing but the object. --quiet does not
// suppress it, because this is what the user asked for.
void CommandReport::Result(const std::string& text) {
    if (line_.json) {
        return;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void CommandReport::Status(const std::string& text) {
    if (line_.json || line_.quiet) {
        return;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void CommandReport::Hint(const std::string& text) {
    Status(text);
}

void CommandReport::PrintJson(bool success, int exitStatus) {
    if (!line_.json) {
        return;
    }
    JsonObject times = times_;
    times.Text("started", UtcTime(started_))
        .Text("finished", UtcTime(std::time(nullptr)))
        .Number("elapsed_ms", WholeMilliseconds(qtl::SystemMilliseconds() - startMs_));
    JsonObject out = json_;
    out.Bool("success", success).Number("exit_status", exitStatus).Object("times", times);
    std::printf("%s\n", out.Serialize().c_str());
    std::fflush(stdout);
}

int CommandReport::Fail(int exitStatus, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "carrow: %s\n", message.c_str());
    std::fflush(stderr);
    json_.Null("result").Text("error", message);
    PrintJson(false, exitStatus);
    return exitStatus;
}

int CommandReport::Finish(DWORD code, const std::string& what, const std::string& note) {
    const ResultText text = DescribeResult(code);
    json_.Number("result", code).Text("result_hex", text.hex);
    if (text.name.empty()) {
        json_.Null("result_name");
    } else {
        json_.Text("result_name", text.name);
    }
    json_.Text("meaning", text.meaning);
    if (code == 0) {
        PrintJson(true, kExitSuccess);
        return kExitSuccess;
    }
    json_.Text("next_step", text.nextStep);
    std::fflush(stdout);
    std::string message = "carrow: " + what + " failed with " + ResultSentence(code) +
                          "\nWhat to do: " + text.nextStep + ".";
    if (code == ERROR_ACCESS_DENIED && !device_.empty()) {
        const std::string advice = qtl::devices::AccessDeniedAdvice(device_);
        json_.Text("access_advice", advice);
        message += "\n" + advice;
    }
    if (!note.empty()) {
        message += "\n" + note;
    }
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    PrintJson(false, kExitFailure);
    return kExitFailure;
}

int CommandReport::Succeed() {
    PrintJson(true, kExitSuccess);
    return kExitSuccess;
}

}  // namespace carrow_cli
