/*
 * Shows the course of a batch run over several printers and formats its closing summary. The run
 * reports to BatchView through calls such as StepStarted, Progress and StepEnded, and each report
 * can go two ways: to the live output, as timestamped lines or as a block redrawn in place, and to
 * standard output as one JSON object per line. The block is rebuilt from the jobs' current state
 * at each redraw, so a job must be updated before it is reported. SummaryText and SummaryJson work
 * from a finished RunSummary and need no view.
 */
#include "batch_view.h"

#include <algorithm>
#include <filesystem>

#include "progress_display.h"
#include "qtl/visible_text.h"
#include "terminal.h"

namespace carrow_cli::batch {

using qtl::batch::FileFor;
using qtl::batch::JobElapsed;
using qtl::batch::JobState;
using qtl::batch::PrinterSummary;
using qtl::batch::ResultText;
using qtl::batch::RunSummary;
using qtl::batch::StateName;
using qtl::batch::StepName;
using qtl::batch::StepOutcome;
using qtl::batch::StepSummary;
using qtl::batch::Verdicts;
using qtl::json::JsonObject;
using qtl::json::JsonString;

namespace {

// Printed once as a line in Lines mode, and repeated under the printers in each terminal redraw
// after the interruption.
constexpr char kStoppingNote[] =
    "Stopping at your request: no new step starts; the running steps finish, since a printer "
    "operation cannot be cancelled safely.";
// A new progress event with --json every this many percent.
constexpr int kPercentEventStep = 10;

std::string StepCount(std::size_t done, std::size_t total) {
    return std::to_string(done) + "/" + std::to_string(total);
}

// An empty list gives an empty string, which callers test to leave out the column or show a dash.
std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        joined += (joined.empty() ? "" : ", ") + text;
    }
    return joined;
}

// RawArray is handed finished JSON values, so the texts go through JsonString here first; Array
// takes objects instead.
std::vector<std::string> JsonStrings(const std::vector<std::string>& texts) {
    std::vector<std::string> strings;
    for (const std::string& text : texts) {
        strings.push_back(JsonString(text));
    }
    return strings;
}

// Common start of the events, so that a reader can tell the kind and time of a line in the same
// way throughout. The time is cut to whole milliseconds: 1234.9 becomes 1234.
JsonObject Base(std::string_view event, double nowMs) {
    JsonObject object;
    object.Text("event", event).Number("time_ms", static_cast<std::int64_t>(nowMs));
    return object;
}

}  // namespace

// FileFor settles the path for this target, so the same step can show different files on different
// printers. The folder is dropped to keep the live line short; the step_started event carries the
// full result of FileFor.
std::string StepTitle(const ResolvedStep& step, const Target& target) {
    std::string title(StepName(step.kind));
    if (!step.file.empty()) {
        title += " " + std::filesystem::path(FileFor(step, target)).filename().string();
    }
    return title;
}

// The per-printer vectors are sized here once, one entry per job, and later found by the job's
// position in jobs_. The value -1 means that no percentage has been reported for the current step.
BatchView::BatchView(const RunPlan& plan, const std::vector<Job>& jobs, Live live,
                     std::FILE* liveOut, bool json)
    : plan_(plan),
      jobs_(jobs),
      live_(live),
      liveOut_(liveOut),
      json_(json),
      lastPercentEvent_(jobs.size(), -1),
      phases_(jobs.size()) {
    for (const Job& job : jobs) {
        labelWidth_ = std::max(labelWidth_, DisplayWidth(qtl::VisibleText(job.target.label)));
    }
    // One long label must not squeeze out the progress bar: if the widest label takes 40 columns,
    // the column is 32 wide and PrinterLine cuts the label.
    labelWidth_ = std::min<std::size_t>(labelWidth_, 32);
}

// Silent in the other live modes; on a terminal the redrawn block tells the same story. Flushing
// makes the line appear at once even when the output goes to a pipe or file.
void BatchView::Line(const std::string& text, double nowMs) {
    if (live_ == Live::Lines) {
        std::fprintf(liveOut_, "[%s] %s\n", FormatElapsed(nowMs).c_str(),
                     qtl::VisibleText(text).c_str());
        std::fflush(liveOut_);
    }
}

// Depends on json_ alone, not on the live mode, and writes to stdout whatever liveOut_ is. The
// flush lets a reading program follow the run as it happens.
void BatchView::Event(const JsonObject& event, double nowMs) {
    (void)nowMs;
    if (json_) {
        std::printf("%s\n", event.Serialize().c_str());
        std::fflush(stdout);
    }
}

// Builds one screen line that must not wrap, because Redraw counts one row per job when it moves
// the cursor up. The last column is left free for that reason: 80 columns give a width of 79, and
// a terminal narrower than 20 is treated as 20, giving 19.
std::string BatchView::PrinterLine(const Job& job, double nowMs, int columns) {
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 20) - 1);
    std::string head =
        PadToWidth(CutToWidth(qtl::VisibleText(job.target.label), labelWidth_), labelWidth_) + "  ";
    const std::size_t total = plan_.steps.size();
    if (job.state == JobState::Running) {
        // job.step is used as an index in the running state alone; for a finished job it might no
        // longer name a step of the plan.
        const ResolvedStep& step = plan_.steps[job.step];
        head += StepCount(job.step + 1, total) + " " + StepTitle(step, job.target);
        if (job.attempt > 1) {
            head += " (try " + std::to_string(job.attempt) + ")";
        }
        head += "  ";
        // With a head of 40 columns and a width of 79, 39 remain for the bar. Below 20 a bar would
        // be unreadable, so the line ends with the step title.
        const int room = static_cast<int>(width) - static_cast<int>(DisplayWidth(head));
        if (room < 20) {
            return CutToWidth(head, width);
        }
        ProgressFrame frame;
        // A negative percentage means that the progress is unknown. The frame gets 0 in its place,
        // and BarLine learns of it through its second argument.
        frame.progress = static_cast<float>(std::max(job.percent, 0));
        frame.status = qtl::VisibleText(job.status);
        frame.elapsedMs = nowMs - job.stepStartedMs;
        // The position comes from the address, so the job passed in must be an element of jobs_
        // and not a copy. The same holds for StepStarted and Progress; the bounds test guards the
        // vector access.
        const std::size_t index = static_cast<std::size_t>(&job - jobs_.data());
        if (index < phases_.size()) {
            phases_[index].Describe(job.event, frame);
        }
        return CutToWidth(head + BarLine(frame, job.percent >= 0, room + 1), width);
    }
    if (job.state == JobState::Waiting) {
        return CutToWidth(head + "waiting", width);
    }
    // From here on the job is neither running nor waiting, so the line shows the steps passed, the
    // verdicts, the total time and the result instead of a bar.
    std::string tail = StepCount(job.StepsPassed(), total) + "  ";
    const std::string verdicts = Joined(Verdicts(job));
    if (!verdicts.empty()) {
        tail += verdicts + "  ";
    }
    tail += FormatElapsed(JobElapsed(job, nowMs)) + "  " + ResultText(plan_, job);
    return CutToWidth(head + tail, width);
}

// Moves up over the rows of the previous frame and writes them anew. The frame is collected in one
// string and written in one go, so that a half-drawn block is less likely to be seen.
void BatchView::Redraw(double nowMs) {
    if (live_ != Live::Terminal) {
        return;
    }
    const int columns = TerminalColumns(liveOut_);
    std::string frame;
    frame += CursorUp(drawnLines_);
    for (const Job& job : jobs_) {
        frame += RedrawnLine(PrinterLine(job, nowMs, columns)) + "\n";
    }
    // Must equal the rows just written, or the next frame starts at the wrong height. With three
    // printers it is 3, and 4 once the stopping note is shown.
    drawnLines_ = jobs_.size();
    if (interrupted_) {
        frame += RedrawnLine(CutToWidth(kStoppingNote,
                                        static_cast<std::size_t>(std::max(columns, 20) - 1))) +
                 "\n";
        ++drawnLines_;
    }
    std::fputs(frame.c_str(), liveOut_);
    std::fflush(liveOut_);
}

void BatchView::StepStarted(const Job& job, const ResolvedStep& step, double nowMs) {
    const std::size_t index = static_cast<std::size_t>(&job - jobs_.data());
    if (index < lastPercentEvent_.size()) {
        // A new step or a new try starts again at a low percentage. Without this reset, a previous
        // step that ended at 100 would hold back the progress events of the next one until it
        // reached 100 itself.
        lastPercentEvent_[index] = -1;
        phases_[index] = PhaseText();
    }
    const std::string number = StepCount(job.step + 1, plan_.steps.size());
    Line(job.target.label + ": step " + number + " " + StepTitle(step, job.target) +
             (job.attempt > 1 ? " (try " + std::to_string(job.attempt) + ")" : "") + " started",
         nowMs);
    Event(Base("step_started", nowMs)
              .Text("printer", job.target.label)
              .Text("step", StepName(step.kind))
              .Number("step_number", static_cast<std::int64_t>(job.step + 1))
              .Number("steps", static_cast<std::int64_t>(plan_.steps.size()))
              .Number("attempt", job.attempt)
              .Text("file", FileFor(step, job.target)),
          nowMs);
    Redraw(nowMs);
}

void BatchView::Progress(const Job& job, double nowMs) {
    const std::size_t index = static_cast<std::size_t>(&job - jobs_.data());
    // Thins out the JSON events; the terminal is redrawn regardless. Reports of 3, 9, 13 and 100
    // percent give events for 3, 13 and 100: the first known value passes, then a rise of at least
    // 10, and 100 itself.
    if (json_ && index < lastPercentEvent_.size() && job.percent >= 0 &&
        (lastPercentEvent_[index] < 0 ||
         job.percent >= lastPercentEvent_[index] + kPercentEventStep || job.percent == 100)) {
        // The test for 100 above would otherwise let through an event for each repeated report of
        // 100 percent.
        if (job.percent != lastPercentEvent_[index]) {
            lastPercentEvent_[index] = job.percent;
            JsonObject event = Base("progress", nowMs);
            event.Text("printer", job.target.label)
                .Text("step", StepName(plan_.steps[job.step].kind))
                .Number("percent", job.percent)
                .Text("status", job.status);
            // The phase and byte counts are left out when they do not apply, so a reader of these
            // events must treat those keys as optional.
            if (job.event.step != qtlops::ProgressStep::None) {
                event.Text("phase", std::string(qtlops::StepName(job.event.step)));
            }
            if (job.event.step == qtlops::ProgressStep::SendingPages) {
                event.Number("bytes_sent", static_cast<std::int64_t>(job.event.bytesSent))
                    .Number("bytes_total", static_cast<std::int64_t>(job.event.bytesTotal));
            }
            Event(event, nowMs);
        }
    }
    Redraw(nowMs);
}

void BatchView::StepEnded(const Job& job, const ResolvedStep& step, const StepRecord& record,
                          bool retrying, double nowMs) {
    const StepOutcome& outcome = record.outcome;
    std::string text = job.target.label + ": " + StepTitle(step, job.target) +
                       (outcome.passed ? " passed" : " failed");
    if (!outcome.verdict.empty()) {
        text += " (" + outcome.verdict + ")";
    }
    text += " in " + FormatElapsed(record.elapsedMs);
    // A failure shows its message before any note; the note appears for a passed step, or for a
    // failed one that has no message.
    if (!outcome.passed && !outcome.message.empty()) {
        text += ": " + outcome.message;
    } else if (!outcome.note.empty()) {
        text += ": " + outcome.note;
    }
    if (retrying) {
        // plan_.retries counts the repeats after the first try, hence the 1 added: with 2 retries,
        // the first failure reads "1 of 3 tries done".
        text += "; trying again (" + std::to_string(job.attempt) + " of " +
                std::to_string(plan_.retries + 1) + " tries done)";
    }
    Line(text, nowMs);
    JsonObject event = Base("step_finished", nowMs);
    // Message and note are both passed to the event, although the text line above shows one of
    // them at most.
    event.Text("printer", job.target.label)
        .Text("step", StepName(step.kind))
        .Number("step_number", static_cast<std::int64_t>(record.index + 1))
        .Number("attempt", record.attempts)
        .Bool("passed", outcome.passed);
    event.TextOrNull("verdict", outcome.verdict);
    event.TextOrNull("error", outcome.message);
    event.TextOrNull("note", outcome.note);
    event.Bool("monitor_ended", outcome.monitorEnded)
        .Bool("may_be_in_load_mode", outcome.mayBeInLoadMode);
    event.Number("exit_status", outcome.exitStatus)
        .Number("elapsed_ms", static_cast<std::int64_t>(record.elapsedMs))
        .Bool("retrying", retrying);
    Event(event, nowMs);
    Redraw(nowMs);
}

void BatchView::JobEnded(const Job& job, double nowMs) {
    Line(job.target.label + ": " + ResultText(plan_, job) + ", " +
             StepCount(job.StepsPassed(), plan_.steps.size()) + " steps passed in " +
             FormatElapsed(JobElapsed(job, nowMs)),
         nowMs);
    Event(Base("printer_finished", nowMs)
              .Text("printer", job.target.label)
              .Text("state", StateName(job.state))
              .Number("steps_passed", static_cast<std::int64_t>(job.StepsPassed()))
              .Number("steps", static_cast<std::int64_t>(plan_.steps.size()))
              .Number("elapsed_ms", static_cast<std::int64_t>(JobElapsed(job, nowMs))),
          nowMs);
    Redraw(nowMs);
}

// Reports that the port monitor went away during a step. Whether the data had been sent in full
// goes into the event, so that a reader can tell a completed transfer from one cut short.
void BatchView::MonitorEnded(const Job& job, const ResolvedStep& step, const StepRecord& record,
                             double nowMs) {
    Line(job.target.label + ": " + StepTitle(step, job.target) + ": " + record.outcome.message +
             "; its identifiers are read again once a port monitor runs",
         nowMs);
    Event(Base("monitor_ended", nowMs)
              .Text("printer", job.target.label)
              .Text("step", StepName(step.kind))
              .Bool("all_data_sent", record.outcome.allDataSent),
          nowMs);
    Redraw(nowMs);
}

void BatchView::Rechecking(const Job& job, double nowMs) {
    Line(job.target.label + ": reading the identifiers again", nowMs);
    Event(Base("rechecking", nowMs).Text("printer", job.target.label), nowMs);
    Redraw(nowMs);
}

void BatchView::Interrupted(double nowMs) {
    // Set before the redraw below, so that the note is part of that very frame; it is not cleared
    // again in this view.
    interrupted_ = true;
    // On a terminal the note stays under the printers' lines.
    Line(kStoppingNote, nowMs);
    Event(Base("interrupted", nowMs), nowMs);
    Redraw(nowMs);
}

// Keeps the elapsed times on a terminal moving while no job reports anything. In the other modes
// it writes nothing.
void BatchView::Tick(double nowMs) {
    Redraw(nowMs);
}

// Leaves the last frame on the screen and forgets its height, so that a later redraw would start
// below it instead of writing over whatever was printed in between.
void BatchView::Close() {
    drawnLines_ = 0;
}

// Measures before it prints: a column is as wide as its widest cell, header included, in display
// columns rather than bytes. The closing sentence grows by a clause for each list of printers that
// is not empty.
std::string SummaryText(const RunSummary& summary) {
    const std::vector<std::string> header = {"Printer", "Steps", "Verdicts", "Time", "Result"};
    std::vector<std::vector<std::string>> rows;
    for (const PrinterSummary& printer : summary.printers) {
        const std::string verdicts = Joined(printer.verdicts);
        // A row needs one cell per header entry, because the width loop below indexes the rows by
        // the header's columns.
        rows.push_back({printer.label, StepCount(printer.stepsPassed, printer.stepsTotal),
                        verdicts.empty() ? "-" : verdicts, FormatElapsed(printer.elapsedMs),
                        printer.result});
    }
    std::vector<std::size_t> widths(header.size());
    for (std::size_t c = 0; c < header.size(); ++c) {
        widths[c] = DisplayWidth(header[c]);
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], DisplayWidth(row[c]));
        }
    }
    const auto format = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The last column is not padded, which avoids trailing blanks after the result.
            line += c + 1 < row.size() ? PadToWidth(row[c], widths[c]) + "  " : row[c];
        }
        return line + "\n";
    };
    std::string text = "\n" + format(header);
    for (const auto& row : rows) {
        text += format(row);
    }
    text += "\n" + std::to_string(summary.passed) + " of " +
            std::to_string(summary.printers.size()) + " printers passed in " +
            FormatElapsed(summary.elapsedMs);
    if (!summary.failed.empty()) {
        text += "; failed: " + Joined(summary.failed);
    }
    if (!summary.unfinished.empty()) {
        text += "; left unfinished by Ctrl-C: " + Joined(summary.unfinished);
    }
    if (!summary.inLoadMode.empty()) {
        text += "; may still be in load mode (switch off and on before the next try): " +
                Joined(summary.inLoadMode);
    }
    return text + ".\n";
}

// Success is derived from the exit status passed in and not from the counts in the summary, so the
// object agrees with what the process returns if the caller passes the same value.
JsonObject SummaryJson(const RunSummary& summary, int exitStatus) {
    std::vector<JsonObject> printers;
    for (const PrinterSummary& printer : summary.printers) {
        JsonObject object;
        object.Text("printer", printer.label);
        object.TextOrNull("device", printer.device);
        std::vector<JsonObject> steps;
        for (const StepSummary& record : printer.steps) {
            JsonObject step;
            step.Text("step", StepName(record.kind))
                .Number("step_number", static_cast<std::int64_t>(record.number))
                .Bool("passed", record.outcome.passed)
                .Number("attempts", record.attempts)
                .Number("elapsed_ms", static_cast<std::int64_t>(record.elapsedMs));
            step.TextOrNull("verdict", record.outcome.verdict);
            step.TextOrNull("error", record.outcome.message);
            step.TextOrNull("note", record.outcome.note);
            step.Bool("monitor_ended", record.outcome.monitorEnded);
            // The question of whether the data went out is answered just for steps during which
            // the monitor ended. Otherwise the key is still written, as null, so that step objects
            // keep the same keys.
            if (record.outcome.monitorEnded) {
                step.Bool("all_data_sent", record.outcome.allDataSent);
            } else {
                step.Null("all_data_sent");
            }
            steps.push_back(std::move(step));
        }
        object.Text("state", StateName(printer.state))
            .Text("result", printer.result)
            .Number("steps_passed", static_cast<std::int64_t>(printer.stepsPassed))
            .Number("steps_total", static_cast<std::int64_t>(printer.stepsTotal))
            .RawArray("verdicts", JsonStrings(printer.verdicts))
            .Array("steps", steps)
            .Number("elapsed_ms", static_cast<std::int64_t>(printer.elapsedMs))
            .Text("folder", printer.folder)
            .Bool("may_be_in_load_mode", printer.mayBeInLoadMode);
        printers.push_back(std::move(object));
    }
    JsonObject object;
    object.Text("event", "summary")
        .Bool("success", exitStatus == 0)
        .Number("exit_status", exitStatus)
        .Bool("interrupted", summary.interrupted)
        .Number("elapsed_ms", static_cast<std::int64_t>(summary.elapsedMs))
        .Text("folder", summary.folder)
        .Array("printers", printers)
        .RawArray("not_passed", JsonStrings(summary.notPassed))
        .RawArray("in_load_mode", JsonStrings(summary.inLoadMode));
    return object;
}

}  // namespace carrow_cli::batch
