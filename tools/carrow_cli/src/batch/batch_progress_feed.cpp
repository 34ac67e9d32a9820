/*
 * Carries progress from a worker process to its batch as text lines over an inherited pipe. The
 * worker's side looks up the descriptor in its environment once, and Send formats a changed state
 * with FeedLine and writes it without blocking. ParseFeedLine is the reading side and turns one
 * line back into percent and status.
 */
#include "batch_progress_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace carrow_cli::batch {

namespace {

std::optional<int> FeedFdFromEnvironment() {
    const char* text = std::getenv(kProgressFdVariable);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view value(text);
    int fd = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    // The whole value must be a number above 2: "7" goes on to the next check, while "7x", an
    // empty value and the standard streams 0 to 2 give no feed.
    if (error != std::errc() || end != value.data() + value.size() || fd <= STDERR_FILENO) {
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return std::nullopt;
    }
    // The batch must never wait for a worker's progress, and no program the
    // worker starts (the port monitor) may keep the pipe open.
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

}  // namespace

ProgressFeed* WorkerProgressFeed() {
    // The environment is read on the first call only; the pointer stays good while the process
    // runs, and its callers share one last-sent state.
    static std::optional<ProgressFeed> feed = [] {
        const std::optional<int> fd = FeedFdFromEnvironment();
        return fd ? std::optional<ProgressFeed>(ProgressFeed(*fd)) : std::nullopt;
    }();
    return feed ? &*feed : nullptr;
}

void ProgressFeed::Send(int percent, const std::string& status) {
    // The starting state is -1 with an empty status, so sending just that first writes nothing.
    if (percent == lastPercent_ && status == lastStatus_) {
        return;
    }
    lastPercent_ = percent;
    lastStatus_ = status;
    const std::string line = FeedLine(percent, status);
    // A full pipe drops the line: the next change sends the state again.
    const ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
}

std::string FeedLine(int percent, std::string_view status) {
    std::string line = "P " + std::to_string(percent) + " ";
    for (const char c : status) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    line.push_back('\n');
    return line;
}

std::optional<FeedEntry> ParseFeedLine(std::string_view line) {
    if (line.size() < 3 || line.substr(0, 2) != "P ") {
        return std::nullopt;
    }
    line.remove_prefix(2);
    FeedEntry entry;
    const auto [end, error] =
        std::from_chars(line.data(), line.data() + line.size(), entry.percent);
    if (error != std::errc() || entry.percent < -1 || entry.percent > 100) {
        return std::nullopt;
    }
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    // Only one separating blank goes, so further blanks stay part of the status; "P 42" gives an
    // empty status.
    if (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    entry.status = std::string(line);
    return entry;
}

}  // namespace carrow_cli::batch
