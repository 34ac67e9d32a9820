// The live view of a running operation: on a terminal a progress bar with the
// percentage, the library's status text and the elapsed time, redrawn in
// place; elsewhere one line per status change; nothing at all when quiet.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace carrow_cli {

// The progress value as a whole percentage from 0 to 100. The library's value
// can pass 100 (and be infinite for tiny files); NaN shows as 0.
int ClampPercent(float progress);

// "mm:ss", or "h:mm:ss" from one hour on; negative or NaN times show as 00:00.
std::string FormatElapsed(double milliseconds);

// One state of the view.
struct ProgressFrame {
    float progress = 0;    // nDownloadProgress
    std::string status;    // the status text (UTF-8), trailing blanks removed
    double elapsedMs = 0;  // since the operation began
    // What the printer is doing, where the status text does not say it
    // ("waiting for the printer to confirm the file (up to 30 s)"), or empty.
    std::string phase;
    // Figures that change with every redraw ("13.8 KiB of 64.0 KiB, 1.4 KiB/s,
    // 00:36 left"), or empty.
    std::string figures;
};

// The bar line without control characters, cut to at most `columns` - 1
// characters (so that it never wraps): "[#####.....]  50%  Downloading ...  00:12".
// The phase and its figures, when there are any, take the status text's
// place; the bar narrows (and on a narrow terminal goes) to leave them room.
// Without `showPercent` (an operation that publishes no progress) the bar
// and the percentage are left out.
std::string BarLine(const ProgressFrame& frame, bool showPercent, int columns);

// The line printed for a status or phase change:
// "[00:12]  50%  Downloading ... - sending 32.0 KiB of 64.0 KiB".
std::string StatusLine(const ProgressFrame& frame, bool showPercent);

class ProgressDisplay {
  public:
    enum class Mode { Bar, Lines, Silent };

    // `out` is where the view goes (standard error).
    ProgressDisplay(Mode mode, std::FILE* out) : mode_(mode), out_(out) {}

    // Starts the view of an operation; `showPercent` as for BarLine.
    void Begin(bool showPercent);
    // Shows the current state: the bar is redrawn, a line printed when the
    // status text differs from the last one printed.
    void Update(const ProgressFrame& frame);
    // Prints a message on a line of its own to `where`, clearing the bar
    // first (the next Update draws it again).
    void Message(std::FILE* where, std::string_view text);
    // Ends the view: the bar's last state stays on its line.
    void End();

    Mode mode() const { return mode_; }

  private:
    void ClearBar();

    Mode mode_;
    std::FILE* out_;
    bool showPercent_ = true;
    bool barShown_ = false;
    bool anyLine_ = false;
    std::string lastStatus_;
    std::string lastPhase_;
};

// The view that suits the output, always on standard error (standard output
// carries the result alone): Silent when quiet; with --json the bar when
// standard error is a terminal, else nothing; otherwise the bar on a terminal
// and status lines elsewhere.
struct DisplayChoice {
    ProgressDisplay::Mode mode;
    std::FILE* out;
};
DisplayChoice ChooseDisplay(bool quiet, bool json);

}  // namespace carrow_cli
