// The progress of a command that runs as a worker of a batch:
// the batch hands the worker the writing end of a pipe and names its
// descriptor in CARROW_BATCH_PROGRESS_FD; the worker writes one line there
// whenever the library's progress (in whole percent), its status text or the
// operation layer's progress event changes. The batch draws its per-printer
// lines from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "progress_events.h"

namespace qtl::batch {

inline constexpr char kProgressFdVariable[] = "CARROW_BATCH_PROGRESS_FD";

// The feed of this process, or null when it runs on its own.
class ProgressFeed;
ProgressFeed* WorkerProgressFeed();

class ProgressFeed {
  public:
    explicit ProgressFeed(int fd) : fd_(fd) {}
    // Writes a line when `percent`, `status` or `event` differ from the last
    // one sent.
    void Send(int percent, const std::string& status, const qtlops::ProgressEvent& event = {});

  private:
    int fd_;
    std::string lastLine_;
};

// "P <percent> <status>\n" (percent -1: the step shows none), with an event
// "P <percent> @<step>,<most seconds>,<bytes sent>,<bytes total> <status>\n";
// line breaks in the status become blanks.
std::string FeedLine(int percent, std::string_view status, const qtlops::ProgressEvent& event = {});

struct FeedEntry {
    int percent = 0;
    std::string status;
    qtlops::ProgressEvent event;
};
// One line without its line end; none when it is not a feed line.
std::optional<FeedEntry> ParseFeedLine(std::string_view line);

}  // namespace qtl::batch
