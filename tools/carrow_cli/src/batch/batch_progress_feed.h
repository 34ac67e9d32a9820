// The progress of a carrow command that runs as a worker of `carrow batch`:
// the batch hands the worker the writing end of a pipe and names its
// descriptor in CARROW_BATCH_PROGRESS_FD; the worker writes one line there
// whenever the library's progress (in whole percent) or status text changes.
// The batch draws its per-printer lines from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carrow_cli::batch {

inline constexpr char kProgressFdVariable[] = "CARROW_BATCH_PROGRESS_FD";

// The feed of this process, or null when it runs on its own.
class ProgressFeed;
ProgressFeed* WorkerProgressFeed();

class ProgressFeed {
  public:
    explicit ProgressFeed(int fd) : fd_(fd) {}
    // Writes a line when `percent` or `status` differ from the last one sent.
    void Send(int percent, const std::string& status);

  private:
    int fd_;
    int lastPercent_ = -1;
    std::string lastStatus_;
};

// "P <percent> <status>\n" (percent -1: the step shows none); line breaks in
// the status become blanks.
std::string FeedLine(int percent, std::string_view status);

struct FeedEntry {
    int percent = 0;
    std::string status;
};
// One line without its line end; none when it is not a feed line.
std::optional<FeedEntry> ParseFeedLine(std::string_view line);

}  // namespace carrow_cli::batch
