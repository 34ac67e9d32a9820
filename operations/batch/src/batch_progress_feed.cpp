/*
 * Carries a worker's progress to the batch as text lines over a descriptor whose number comes from
 * the environment. WorkerProgressFeed checks and prepares that descriptor once, Send writes a line
 * when the state has changed, and ParseFeedLine reads such a line back or rejects it. FeedLine and
 * ParseFeedLine define the same format from two sides and must change together: "P 40
 * @step,30,512,2048 text", where the part from @ to the blank is left out if there is no step.
 */
#include "batch_progress_feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace qtl::batch {

namespace {

std::optional<int> FeedFdFromEnvironment() {
    const char* text = std::getenv(kProgressFdVariable);
    if (text == nullptr) {
        return std::nullopt;
    }
    const std::string_view value(text);
    int fd = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    // The whole value must be a number, so "7x" is refused, and so are 0 to 2: progress must not
    // end up in the standard streams.
    if (error != std::errc() || end != value.data() + value.size() || fd <= STDERR_FILENO) {
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // F_GETFL fails if the number is not an open descriptor; one opened only for reading is no use
    // for sending.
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
    // Set up on the first call and kept for the life of the process: later changes to the
    // environment have no effect, and the returned pointer stays valid.
    static std::optional<ProgressFeed> feed = [] {
        const std::optional<int> fd = FeedFdFromEnvironment();
        return fd ? std::optional<ProgressFeed>(ProgressFeed(*fd)) : std::nullopt;
    }();
    return feed ? &*feed : nullptr;
}

void ProgressFeed::Send(int percent, const std::string& status,
                        const qtlops::ProgressEvent& event) {
    std::string line = FeedLine(percent, status, event);
    // The whole line is compared, so a change in the byte counts alone is sent, provided the event
    // has a step; without one the line leaves them out.
    if (line == lastLine_) {
        return;
    }
    // A full pipe drops the line: the next change sends the state again.
    const ssize_t written = ::write(fd_, line.data(), line.size());
    (void)written;
    lastLine_ = std::move(line);
}

std::string FeedLine(int percent, std::string_view status, const qtlops::ProgressEvent& event) {
    std::string line = "P " + std::to_string(percent) + " ";
    if (event.step != qtlops::ProgressStep::None) {
        line += "@" + std::string(qtlops::StepName(event.step)) + "," +
                std::to_string(event.mostSeconds) + "," + std::to_string(event.bytesSent) + "," +
                std::to_string(event.bytesTotal) + " ";
    }
    // A line break ends a message, so one inside the status would split it in two.
    for (const char c : status) {
        line.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    line.push_back('\n');
    return line;
}

namespace {

// "<step>,<most seconds>,<bytes sent>,<bytes total>"; none when malformed.
std::optional<qtlops::ProgressEvent> ParseEvent(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    qtlops::ProgressEvent event;
    event.step = qtlops::StepOfName(text.substr(0, comma));
    text.remove_prefix(comma + 1);
    const char* end = text.data() + text.size();
    std::from_chars_result read = std::from_chars(text.data(), end, event.mostSeconds);
    // Each pass first requires a comma after the number read before, then reads the next. For
    // "30,512,2048" the 30 is read above, and the passes read 512 and 2048; the last read is
    // checked after the loop.
    for (std::uint64_t* figure : {&event.bytesSent, &event.bytesTotal}) {
        if (read.ec != std::errc() || read.ptr == end || *read.ptr != ',') {
            return std::nullopt;
        }
        read = std::from_chars(read.ptr + 1, end, *figure);
    }
    const auto [next, error] = read;
    if (error != std::errc() || next != end || event.step == qtlops::ProgressStep::None ||
        event.mostSeconds < 0 || event.bytesSent > event.bytesTotal) {
        return std::nullopt;
    }
    return event;
}

}  // namespace

// Expects the line without its closing line break, which would otherwise stay in the status.
std::optional<FeedEntry> ParseFeedLine(std::string_view line) {
    if (line.size() < 3 || line.substr(0, 2) != "P ") {
        return std::nullopt;
    }
    line.remove_prefix(2);
    FeedEntry entry;
    const auto [end, error] =
        std::from_chars(line.data(), line.data() + line.size(), entry.percent);
    // -1 is the lowest percentage accepted, 100 the highest.
    if (error != std::errc() || entry.percent < -1 || entry.percent > 100) {
        return std::nullopt;
    }
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    // Only the one separating blank is removed; further blanks belong to the status.
    if (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    if (!line.empty() && line.front() == '@') {
        // Without a blank the rest of the line is the event and the status is empty.
        const std::size_t blank = line.find(' ');
        const auto event = ParseEvent(
            line.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1));
        if (!event) {
            return std::nullopt;
        }
        entry.event = *event;
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    }
    entry.status = std::string(line);
    return entry;
}

}  // namespace qtl::batch
