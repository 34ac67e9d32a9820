#include "operation_outcome.h"

#include <cmath>

#include "qtl/format.h"

namespace qtlloader {

std::string DurationText(double seconds) {
    if (!(seconds >= 0.0)) {
        seconds = 0.0;
    }
    if (seconds < 10.0) {
        return qtl::Format("%.1f s", seconds);
    }
    const long whole = std::lround(seconds);
    if (whole < 60) {
        return qtl::Format("%ld s", whole);
    }
    return qtl::Format("%ld min %02ld s", whole / 60, whole % 60);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResultLine(const OperationOutcome& outcome) {
    const std::string name = FileNameOf(outcome.file);
    std::string line;
    switch (outcome.kind) {
        case OperationKind::VersionQuery:
            line = "Version query";
            break;
        case OperationKind::Download:
            line = "Download of " + name;
            break;
        case OperationKind::SettingsRead:
            line = "Settings read into " + name;
            break;
        case OperationKind::SettingsWrite:
            line = "Settings write from " + name;
            break;
    }
    if (!outcome.result) {
        line += ": not started, " + outcome.refusal;
        if (!line.ends_with('.')) {
            line += '.';
        }
        return line;
    }
    const std::string duration = DurationText(outcome.seconds);
    if (*outcome.result != 0) {
        const std::string how = outcome.summary.empty() ? "failed" : outcome.summary;
        line += ": " + how + qtl::Format(" (result 0x%x) after ", *outcome.result) + duration;
    } else if (!outcome.summary.empty()) {
        line += ": " + outcome.summary + " in " + duration;
    } else {
        line += ": completed in " + duration;
    }
    line += ".";
    if (!outcome.logFolder.empty()) {
        const bool root = outcome.logFolder == "/";
        line += " Log: " + outcome.logFolder + (root ? "" : "/") + "Carrow.log";
    }
    return line;
}

}  // namespace qtlloader
