#include "progress_display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qtl/format.h"
#include "qtl/text.h"
#include "terminal.h"

namespace carrow_cli {

namespace {

constexpr int kBarWidth = 24;
// A bar narrower than this is left out rather than drawn.
constexpr int kMinimumBarWidth = 8;
// Narrower terminals still get a line that does not wrap, if a short one.
constexpr int kMinimumColumns = 20;
// Below this room for the status text the bar gives way to it.
constexpr int kMinimumStatus = 12;

}  // namespace

int ClampPercent(float progress) {
    // Compared as a float first: converting an out-of-range float to int is
    // undefined.
    if (std::isnan(progress) || progress <= 0.0f) {
        return 0;
    }
    if (progress >= 100.0f) {
        return 100;
    }
    return static_cast<int>(progress);
}

std::string FormatElapsed(double milliseconds) {
    if (!(milliseconds > 0)) {
        milliseconds = 0;
    }
    // Ten years is beyond any operation; the bound keeps the conversion defined.
    constexpr double kLimitSeconds = 10.0 * 365 * 24 * 3600;
    const double seconds = std::min(std::floor(milliseconds / 1000.0), kLimitSeconds);
    const long long total = static_cast<long long>(seconds);
    const long long hours = total / 3600;
    const int minutes = static_cast<int>(total / 60 % 60);
    const int secs = static_cast<int>(total % 60);
    if (hours > 0) {
        return qtl::Format("%lld:%02d:%02d", hours, minutes, secs);
    }
    return qtl::Format("%02d:%02d", minutes, secs);
}

std::string BarLine(const ProgressFrame& frame, bool showPercent, int columns) {
    const int width = std::max(columns, kMinimumColumns) - 1;
    const std::string elapsed = "  " + FormatElapsed(frame.elapsedMs);
    std::string text = frame.status;
    if (!frame.phase.empty()) {
        text = frame.figures.empty() ? frame.phase : frame.phase + " " + frame.figures;
    }
    const int textLength = static_cast<int>(qtl::Utf8ToUtf16(text).size());
    std::string prefix;
    if (showPercent) {
        const int percent = ClampPercent(frame.progress);
        const std::string number = qtl::Format("%3d%%  ", percent);
        // The bar takes the room the text leaves, between its narrowest and
        // its full width; without room even for its narrowest the percentage
        // and the text stay.
        const int spare = width - static_cast<int>(number.size() + elapsed.size()) - 3;
        const int barWidth = std::min(kBarWidth, spare - std::max(textLength, kMinimumStatus));
        if (barWidth >= kMinimumBarWidth) {
            const int filled = percent * barWidth / 100;
            prefix = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(barWidth - filled), '.') + "] " + number;
        } else {
            prefix = number;
        }
    }
    const int room = width - static_cast<int>(prefix.size() + elapsed.size());
    return CutToWidth(
        prefix + CutToWidth(text, static_cast<std::size_t>(std::max(room, 0))) + elapsed,
        static_cast<std::size_t>(std::max(width, 0)));
}

std::string StatusLine(const ProgressFrame& frame, bool showPercent) {
    std::string line = "[" + FormatElapsed(frame.elapsedMs) + "] ";
    if (showPercent) {
        line += qtl::Format("%3d%%  ", ClampPercent(frame.progress));
    } else {
        line += " ";
    }
    line += frame.status;
    if (!frame.phase.empty()) {
        line += " - " + frame.phase;
        if (!frame.figures.empty()) {
            line += " " + frame.figures;
        }
    }
    return line;
}

void ProgressDisplay::Begin(bool showPercent) {
    showPercent_ = showPercent;
    barShown_ = false;
    anyLine_ = false;
    lastStatus_.clear();
    lastPhase_.clear();
}

void ProgressDisplay::Update(const ProgressFrame& frame) {
    switch (mode_) {
        case Mode::Silent:
            return;
        case Mode::Bar: {
            const std::string line = BarLine(frame, showPercent_, TerminalColumns(out_));
            // Back to the line's start, the new state, the rest of the line cleared.
            std::fputs(RedrawnLine(line).c_str(), out_);
            std::fflush(out_);
            barShown_ = true;
            return;
        }
        case Mode::Lines:
            if (frame.status.empty() ||
                (anyLine_ && frame.status == lastStatus_ && frame.phase == lastPhase_)) {
                return;
            }
            std::fprintf(out_, "%s\n", StatusLine(frame, showPercent_).c_str());
            std::fflush(out_);
            lastStatus_ = frame.status;
            lastPhase_ = frame.phase;
            anyLine_ = true;
            return;
    }
}

void ProgressDisplay::ClearBar() {
    if (barShown_) {
        std::fputs(kClearLine, out_);
        barShown_ = false;
    }
}

void ProgressDisplay::Message(std::FILE* where, std::string_view text) {
    if (mode_ == Mode::Bar) {
        ClearBar();
        std::fflush(out_);
    }
    std::fprintf(where, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(where);
}

void ProgressDisplay::End() {
    if (mode_ == Mode::Bar && barShown_) {
        std::fputc('\n', out_);
        std::fflush(out_);
        barShown_ = false;
    }
}

DisplayChoice ChooseDisplay(bool quiet, bool json) {
    if (quiet) {
        return {ProgressDisplay::Mode::Silent, stderr};
    }
    if (json) {
        return {IsLiveTerminal(stderr) ? ProgressDisplay::Mode::Bar : ProgressDisplay::Mode::Silent,
                stderr};
    }
    return {IsLiveTerminal(stderr) ? ProgressDisplay::Mode::Bar : ProgressDisplay::Mode::Lines,
            stderr};
}

}  // namespace carrow_cli
