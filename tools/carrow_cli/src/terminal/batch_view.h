// What `carrow batch` shows while it runs and at its end. On a terminal one
// line per printer (its step, bar and verdict) redrawn in place; elsewhere
// one line per event; with --json one JSON object per event on standard
// output (and the terminal view on standard error when that is a terminal).
// At the end a summary table, or with --json a summary object.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "batch_results.h"
#include "batch_run.h"
#include "json_writer.h"
#include "progress_phase.h"

namespace carrow_cli::batch {

// The batch's types, as the view shows them.
using qtl::batch::BatchObserver;
using qtl::batch::BatchOutcome;
using qtl::batch::Job;
using qtl::batch::ResolvedStep;
using qtl::batch::RunPlan;
using qtl::batch::StepRecord;
using qtl::batch::Target;

class BatchView : public BatchObserver {
  public:
    enum class Live { Terminal, Lines, None };

    // `live` goes to `liveOut`; JSON events to standard output with `json`.
    BatchView(const RunPlan& plan, const std::vector<Job>& jobs, Live live, std::FILE* liveOut,
              bool json);

    void StepStarted(const Job& job, const ResolvedStep& step, double nowMs) override;
    void Progress(const Job& job, double nowMs) override;
    void StepEnded(const Job& job, const ResolvedStep& step, const StepRecord& record,
                   bool retrying, double nowMs) override;
    void JobEnded(const Job& job, double nowMs) override;
    void MonitorEnded(const Job& job, const ResolvedStep& step, const StepRecord& record,
                      double nowMs) override;
    void Rechecking(const Job& job, double nowMs) override;
    void Interrupted(double nowMs) override;
    void Tick(double nowMs) override;

    // Ends the live view (the printers' lines stay as they are).
    void Close();

  private:
    void Redraw(double nowMs);
    void Line(const std::string& text, double nowMs);
    void Event(const qtl::json::JsonObject& event, double nowMs);
    std::string PrinterLine(const Job& job, double nowMs, int columns);

    const RunPlan& plan_;
    const std::vector<Job>& jobs_;
    Live live_;
    std::FILE* liveOut_;
    bool json_;
    std::size_t drawnLines_ = 0;  // of the terminal view, to go back over
    bool interrupted_ = false;
    std::size_t labelWidth_ = 0;
    std::vector<int> lastPercentEvent_;
    // The words for each printer's progress events (the rate of its pages).
    std::vector<PhaseText> phases_;
};

// The step's name with its file: "download QTLFW200.MOD".
std::string StepTitle(const ResolvedStep& step, const Target& target);

// The summary table for people, and the line under it.
std::string SummaryText(const qtl::batch::RunSummary& summary);
// The summary object of --json.
qtl::json::JsonObject SummaryJson(const qtl::batch::RunSummary& summary, int exitStatus);

}  // namespace carrow_cli::batch
