#include "program/replayer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "program/pty_line.h"
#include "program/transcript.h"
#include "qtl/time_scale.h"
#include "qtl/unique_fd.h"
#include "replay/replay_cursor.h"

namespace qtl::sim {

namespace {

// Larger files are no recording of one operation.
constexpr off_t kMaxRecordingBytes = 512L * 1024 * 1024;
// While the host has the port closed (a USB printer restarting), the master
// reports a hang-up at once: look again after this pause (system ms).
constexpr double kHostAbsentRetryMs = 10;
// How long the port stays away where the recording has the device gone.
constexpr double kDeviceGoneMs = 50;
constexpr std::size_t kReadChunk = 4096;

std::string ReadRecording(const std::string& path, std::string& text) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        return "cannot read the recording " + path + ": " + std::strerror(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return "the recording " + path + " is no regular file";
    }
    if (st.st_size > kMaxRecordingBytes) {
        return "the recording " + path + " is larger than 512 MiB: no recording of one operation";
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return "cannot read the recording " + path + ": " + std::strerror(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

double RecordedScale(const script::Script& script) {
    const auto text = script.Comment(script::kTimeScaleKey);
    if (!text) {
        return 1;
    }
    double scale = 0;
    const auto parsed = std::from_chars(text->data(), text->data() + text->size(), scale);
    return parsed.ec == std::errc{} && std::isfinite(scale) && scale > 0 ? scale : 1;
}

class Replayer {
  public:
    Replayer(const ProgramOptions& options, script::Script script)
        : options_(options),
          // A delay of the recording in system milliseconds of this run.
          factor_(1 / RecordedScale(script)),
          cursor_(std::move(script)),
          start_(SystemMilliseconds()) {}

    int Run();

  private:
    double Now() const { return SystemMilliseconds() - start_; }
    bool SetUpSignals();
    // Waits until the master is readable (or writable) or `untilMs` (system
    // ms since the start; none: no limit). False: a stop signal came.
    bool Wait(std::optional<double> untilMs, bool forWrite = false);
    // Reads what the host wrote and compares it; false at a difference.
    bool ReadHost();
    bool Answer(const std::vector<BYTE>& bytes);
    int Differs(const ReplayDifference& difference);
    int Stopped();

    const ProgramOptions& options_;
    const double factor_;
    ReplayCursor cursor_;
    PtyLine line_;
    Transcript transcript_;
    UniqueFd signalFd_;
    double start_;
    double lastStepMs_ = 0;
    bool hostAbsent_ = false;
    bool stopRequested_ = false;
    std::optional<int> exitStatus_;
};

bool Replayer::SetUpSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ::signal(SIGPIPE, SIG_IGN);
    if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
        return false;
    }
    signalFd_.reset(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    return static_cast<bool>(signalFd_);
}

bool Replayer::Wait(std::optional<double> untilMs, bool forWrite) {
    if (hostAbsent_) {
        const double retry = Now() + kHostAbsentRetryMs;
        untilMs = untilMs ? std::min(*untilMs, retry) : retry;
    }
    pollfd fds[2] = {{signalFd_.get(), POLLIN, 0},
                     {line_.MasterFd(), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}};
    const nfds_t count = hostAbsent_ ? 1 : 2;
    timespec timeout{};
    timespec* limit = nullptr;
    if (untilMs) {
        const auto real = ScaledDuration(std::max(0.0, *untilMs - Now()));
        timeout.tv_sec = static_cast<time_t>(real.count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(real.count() % 1000000000);
        limit = &timeout;
    }
    if (::ppoll(fds, count, limit, nullptr) < 0 && errno != EINTR) {
        return true;
    }
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (::read(signalFd_.get(), &info, sizeof info) > 0) {
            stopRequested_ = true;
            return false;
        }
    }
    if (count == 2 && (fds[1].revents & (POLLHUP | POLLERR)) && !(fds[1].revents & POLLIN)) {
        hostAbsent_ = true;
    } else {
        hostAbsent_ = false;
    }
    return true;
}

bool Replayer::ReadHost() {
    BYTE buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(line_.MasterFd(), buffer, sizeof buffer);
        if (n > 0) {
            const auto count = static_cast<std::size_t>(n);
            transcript_.Received(Now(),
                                 std::string_view(reinterpret_cast<const char*>(buffer), count));
            lastStepMs_ = Now();
            if (const auto difference = cursor_.Take(std::span(buffer, count))) {
                exitStatus_ = Differs(*difference);
                return false;
            }
            continue;
        }
        if (n < 0 && errno == EIO) {
            hostAbsent_ = true;  // the host has the port closed
        }
        return true;
    }
}

bool Replayer::Answer(const std::vector<BYTE>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(line_.MasterFd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            transcript_.Sent(Now(),
                             std::string_view(reinterpret_cast<const char*>(bytes.data()) + done,
                                              static_cast<std::size_t>(n)));
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EIO) {
            hostAbsent_ = true;
        }
        if (!Wait(std::nullopt, true)) {
            return false;
        }
        if (!ReadHost()) {
            return false;
        }
    }
    lastStepMs_ = Now();
    return true;
}

int Replayer::Differs(const ReplayDifference& difference) {
    const std::string text = "the host differs from the recording " + difference.Describe();
    std::fprintf(stderr, "qtl-printer-sim: replay stopped: %s\n", text.c_str());
    transcript_.Event(Now(), "replay stopped: " + text);
    return 1;
}

int Replayer::Stopped() {
    if (const auto missing = cursor_.Unfinished()) {
        const std::string text = "the host stopped short of the recording " + missing->Describe();
        std::fprintf(stderr, "qtl-printer-sim: replay stopped: %s\n", text.c_str());
        transcript_.Event(Now(), "replay stopped: " + text);
        return 1;
    }
    transcript_.Event(Now(), "stopped by a signal");
    return 0;
}

int Replayer::Run() {
    if (std::string reason = transcript_.Open(options_.transcript, options_.received);
        !reason.empty()) {
        std::fprintf(stderr, "qtl-printer-sim: %s\n", reason.c_str());
        return 1;
    }
    if (!SetUpSignals()) {
        std::fprintf(stderr, "qtl-printer-sim: cannot watch for stop signals: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (std::string reason = line_.Open(options_.link); !reason.empty()) {
        std::fprintf(stderr, "qtl-printer-sim: %s\n", reason.c_str());
        return 1;
    }
    std::fprintf(stderr, "qtl-printer-sim: replaying %s on %s, linked from %s\n",
                 options_.replay.c_str(), line_.SlaveName().c_str(), options_.link.c_str());
    transcript_.Event(0, "replaying " + options_.replay + " on " + line_.SlaveName());
    bool completeTold = false;
    for (;;) {
        std::optional<double> until;
        switch (cursor_.Next()) {
            case ReplayCursor::Action::kAnswer: {
                const double due =
                    lastStepMs_ + static_cast<double>(cursor_.Current().delayMs) * factor_;
                if (Now() < due) {
                    until = due;
                    break;
                }
                if (!Answer(cursor_.Current().bytes)) {
                    return exitStatus_ ? *exitStatus_ : Stopped();
                }
                if (const auto difference = cursor_.Advance()) {
                    return Differs(*difference);
                }
                continue;
            }
            case ReplayCursor::Action::kDeviceGone:
                transcript_.Event(Now(), "port gone, as in the recording");
                line_.Close();
                {
                    const auto pause = ScaledDuration(kDeviceGoneMs);
                    timespec ts{static_cast<time_t>(pause.count() / 1000000000),
                                static_cast<long>(pause.count() % 1000000000)};
                    ::nanosleep(&ts, nullptr);
                }
                if (std::string reason = line_.Open(options_.link); !reason.empty()) {
                    std::fprintf(stderr, "qtl-printer-sim: %s\n", reason.c_str());
                    return 1;
                }
                hostAbsent_ = false;
                (void)cursor_.Advance();
                continue;
            case ReplayCursor::Action::kDeviceBack:
                if (const auto difference = cursor_.Advance()) {
                    return Differs(*difference);
                }
                continue;
            case ReplayCursor::Action::kDone:
                if (!completeTold) {
                    transcript_.Event(Now(), "replay complete: the host wrote all " +
                                                 std::to_string(cursor_.map().HostBytes()) +
                                                 " bytes of the recording");
                    completeTold = true;
                }
                break;
            case ReplayCursor::Action::kWaitForHost:
                break;
        }
        if (!Wait(until)) {
            return Stopped();
        }
        if (!hostAbsent_ && !ReadHost()) {
            return *exitStatus_;
        }
    }
}

}  // namespace

int RunReplay(const ProgramOptions& options) {
    std::string text;
    if (std::string reason = ReadRecording(options.replay, text); !reason.empty()) {
        std::fprintf(stderr, "qtl-printer-sim: %s\n", reason.c_str());
        return 1;
    }
    auto parsed = script::Parse(text);
    if (!parsed.script) {
        std::fprintf(stderr, "qtl-printer-sim: %s is no recording: %s\n", options.replay.c_str(),
                     parsed.error.c_str());
        return 1;
    }
    Replayer replayer(options, std::move(*parsed.script));
    return replayer.Run();
}

}  // namespace qtl::sim
