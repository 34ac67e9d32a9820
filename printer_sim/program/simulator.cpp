/*
 * Drives the printer model and its pseudo-terminal from one loop. Each turn advances the model,
 * moves its notes to the transcript and its emissions to a send queue, sends what is due, feeds
 * the host's bytes to the model, and then sleeps until the next deadline, descriptor event or stop
 * signal. Two pacers, both set up with the configured baud value, limit how much is read and
 * written per turn. The state of the line decides which of these steps run, and times are system
 * milliseconds since the start.
 */
#include "program/simulator.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include "model/line_pacer.h"
#include "model/printer_model.h"
#include "program/pty_line.h"
#include "program/transcript.h"
#include "qtl/time_scale.h"
#include "qtl/unique_fd.h"

namespace qtl::sim {

namespace {

// While no host has the port open the master reports a hang-up at once, so
// the port is looked at again after this pause instead of in a busy loop.
constexpr double kHostAbsentRetryMs = 50;
constexpr std::size_t kReadChunk = 4096;

// Keeps a reference to the options, so they must outlive it. The port is read and written in state
// Up alone; Restarting goes back to Up at lineBackAt_, while Dropped lasts until the process
// stops.
class Simulator {
  public:
    explicit Simulator(const ProgramOptions& options)
        : options_(options),
          model_(options.config.model),
          rxPacer_(options.config.line.baud),
          txPacer_(options.config.line.baud),
          start_(SystemMilliseconds()) {}

    int Run();

  private:
    enum class LineState { Up, Restarting, Dropped };

    double Now() const { return SystemMilliseconds() - start_; }
    bool SetUpSignals();
    bool OpenLine(double now);
    void PullModel();
    void SendDue(double now);
    void ReadInput(double now);
    void HostAbsent(double now);
    void HostPresent(double now);
    void DropLine(double now);
    std::optional<double> NextWake(double now) const;
    bool Wait(double now);  // false: a stop signal came

    const ProgramOptions& options_;
    PrinterModel model_;
    LinePacer rxPacer_;
    LinePacer txPacer_;
    PtyLine line_;
    Transcript transcript_;
    // Served strictly from the front: an emission waits for those before it even if its own due
    // time has passed.
    std::deque<Emission> queue_;
    LineState state_ = LineState::Up;
    double lineBackAt_ = 0;
    bool hostAbsent_ = false;  // the last look found no slave open
    // Stays set over the retries of one absence, so the transcript gets one line for it instead of
    // one per retry.
    bool absenceLogged_ = false;
    double retryAt_ = 0;
    // Set when the port takes no more bytes. POLLOUT, a new look at an absent host or a reopened
    // port clears it.
    bool writeBlocked_ = false;
    // Counts over the whole run; a port restart does not reset it, so dropAfter is a total.
    std::uint64_t received_ = 0;
    qtl::UniqueFd signalFd_;
    double start_;
};

int Simulator::Run() {
    if (std::string reason = transcript_.Open(options_.transcript, options_.received);
        !reason.empty()) {
        std::fprintf(stderr, "qtl-printer-sim: %s\n", reason.c_str());
        return 1;
    }
    if (!SetUpSignals()) {
        return 1;
    }
    if (!OpenLine(0)) {
        signalFd_.reset();
        return 1;
    }
    std::fprintf(stderr, "qtl-printer-sim: virtual QTL7300 on %s, linked from %s\n",
                 line_.SlaveName().c_str(), options_.link.c_str());
    for (;;) {
        const double now = Now();
        // The model goes first, so that what it emits at this moment is in the queue before
        // SendDue looks there.
        model_.Advance(now);
        PullModel();
        if (state_ == LineState::Restarting && now >= lineBackAt_) {
            if (!OpenLine(now)) {
                break;
            }
            state_ = LineState::Up;
        }
        if (state_ == LineState::Up) {
            // Wait leaves the master out of the poll during an absence, so no POLLOUT could clear
            // writeBlocked_; both flags are reset for a fresh attempt.
            if (hostAbsent_ && now >= retryAt_) {
                hostAbsent_ = false;
                writeBlocked_ = false;
            }
            SendDue(now);
            // SendDue may just have closed the port for a restart or found the host gone, so both
            // are checked again.
            if (state_ == LineState::Up && !hostAbsent_) {
                ReadInput(now);
            }
        }
        if (!Wait(now)) {
            transcript_.Event(Now(), "stopped by a signal");
            line_.Close();
            signalFd_.reset();
            return 0;
        }
    }
    line_.Close();
    signalFd_.reset();
    return 1;
}

// The stop signals must be blocked, or their default action would end the process before the
// signalfd could report them to Wait.
bool Simulator::SetUpSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    ::signal(SIGPIPE, SIG_IGN);
    if (::sigprocmask(SIG_BLOCK, &stop, nullptr) != 0) {
        std::fprintf(stderr, "qtl-printer-sim: cannot watch for stop signals: %s\n",
                     std::strerror(errno));
        return false;
    }
    signalFd_.reset(::signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!signalFd_) {
        std::fprintf(stderr, "qtl-printer-sim: cannot watch for stop signals: %s\n",
                     std::strerror(errno));
        return false;
    }
    return true;
}

bool Simulator::OpenLine(double now) {
    if (std::string reason = line_.Open(options_.link); !reason.empty()) {
        std::fprintf(stderr, "qtl-printer-sim: %s\n", reason.c_str());
        transcript_.Event(now, "cannot open the port: " + reason);
        return false;
    }
    hostAbsent_ = false;
    absenceLogged_ = false;
    writeBlocked_ = false;
    transcript_.Event(now, "port ready: " + line_.SlaveName() + " behind " + options_.link);
    return true;
}

// Emissions made during a restart are queued and wait for the port to come back; after a drop they
// are logged but not queued.
void Simulator::PullModel() {
    for (Note& note : model_.TakeNotes()) {
        transcript_.Event(note.time, note.text);
    }
    for (Emission& emission : model_.TakeEmissions()) {
        if (state_ == LineState::Dropped) {
            transcript_.Event(emission.due,
                              "not sent, the line is dropped: " + Printable(emission.bytes));
            continue;
        }
        queue_.push_back(std::move(emission));
    }
}

void Simulator::SendDue(double now) {
    while (!queue_.empty() && queue_.front().due <= now && !writeBlocked_) {
        Emission& emission = queue_.front();
        if (emission.kind == Emission::Kind::LineRestart) {
            transcript_.Event(now, "port gone (the printer restarts on USB) for " +
                                       std::to_string(static_cast<long>(emission.downMs)) + " ms");
            line_.Close();
            state_ = LineState::Restarting;
            // With now at 2000 and downMs at 1500 the port is opened again at 3500. Emissions
            // behind the restart stay queued until then.
            lineBackAt_ = now + emission.downMs;
            queue_.pop_front();
            return;
        }
        const std::size_t allowed = std::min(txPacer_.Allowance(now), emission.bytes.size());
        if (allowed == 0) {
            return;
        }
        const ssize_t n = ::write(line_.MasterFd(), emission.bytes.data(), allowed);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writeBlocked_ = true;
            } else {
                HostAbsent(now);
            }
            return;
        }
        const auto written = static_cast<std::size_t>(n);
        transcript_.Sent(now, std::string_view(emission.bytes).substr(0, written));
        txPacer_.Take(written, now, written == emission.bytes.size());
        // If 4 of 10 bytes were allowed and written, the other 6 stay at the front and the loop
        // asks the pacer again.
        emission.bytes.erase(0, written);
        if (emission.bytes.empty()) {
            queue_.pop_front();
        } else if (written < allowed) {
            // A write shorter than asked means the port is full, so sending pauses until POLLOUT.
            writeBlocked_ = true;
        }
    }
}

void Simulator::ReadInput(double now) {
    std::size_t want = std::min(rxPacer_.Allowance(now), kReadChunk);
    const std::uint64_t dropAfter = options_.config.line.dropAfter;
    if (dropAfter > 0) {
        // Capped so that received_ never passes dropAfter and the subtraction cannot wrap: with
        // dropAfter 5000 and 4096 bytes received, at most 904 are read.
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, dropAfter - received_));
    }
    if (want == 0) {
        return;
    }
    char buffer[kReadChunk];
    const ssize_t n = ::read(line_.MasterFd(), buffer, want);
    if (n > 0) {
        HostPresent(now);
        const auto count = static_cast<std::size_t>(n);
        const double arrived = rxPacer_.Take(count, now, count < want);
        const std::string_view bytes(buffer, count);
        transcript_.Received(arrived, bytes);
        received_ += count;
        model_.Feed(bytes, arrived);
        // Queues the model's reactions now, so that NextWake counts them in the same turn.
        PullModel();
        if (dropAfter > 0 && received_ >= dropAfter) {
            DropLine(now);
        }
        return;
    }
    rxPacer_.Drained();
    // EAGAIN means the port is open on the host's side but holds no bytes; end of file or EIO
    // counts as an absent host.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        HostPresent(now);
    } else if (n == 0 || errno == EIO) {
        HostAbsent(now);
    }
}

void Simulator::HostAbsent(double now) {
    hostAbsent_ = true;
    retryAt_ = now + kHostAbsentRetryMs;
    if (!absenceLogged_) {
        transcript_.Event(now, "the host closed the port");
        absenceLogged_ = true;
    }
}

void Simulator::HostPresent(double now) {
    if (absenceLogged_) {
        transcript_.Event(now, "the host opened the port again");
        absenceLogged_ = false;
    }
}

// Unsent emissions are discarded. Run goes on afterwards and the model keeps advancing, but
// nothing reopens the port.
void Simulator::DropLine(double now) {
    transcript_.Event(
        now, "line dropped after " + std::to_string(received_) + " received bytes (fault)");
    line_.Close();
    state_ = LineState::Dropped;
    queue_.clear();
}

// The earliest time at which Run has something to do without a descriptor event; empty if there is
// none, and Wait then sleeps without a timeout.
std::optional<double> Simulator::NextWake(double now) const {
    std::optional<double> next = model_.NextDeadline();
    const auto consider = [&next](double t) { next = next ? std::min(*next, t) : t; };
    if (state_ == LineState::Restarting) {
        consider(lineBackAt_);
    }
    if (state_ != LineState::Up) {
        return next;
    }
    if (hostAbsent_) {
        consider(retryAt_);
    }
    if (!queue_.empty() && !writeBlocked_) {
        const double due = queue_.front().due;
        // When the pacer allows nothing yet, waking at the due time alone would spin: with due 100
        // and the next free moment at 120, the wake is at 120.
        consider(txPacer_.Allowance(now) > 0 ? due : std::max(due, txPacer_.NextFree()));
    }
    if (!hostAbsent_ && rxPacer_.Allowance(now) == 0) {
        consider(rxPacer_.NextFree());
    }
    return next;
}

bool Simulator::Wait(double now) {
    pollfd fds[2] = {{signalFd_.get(), POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    if (state_ == LineState::Up && !hostAbsent_) {
        short events = 0;
        // Asking for POLLIN while the pacer forbids reading would make ppoll return at once for
        // waiting bytes; NextWake supplies the pacer's time instead.
        if (rxPacer_.Allowance(now) > 0) {
            events |= POLLIN;
        }
        if (writeBlocked_) {
            events |= POLLOUT;
        }
        // Even without events the master reports a hang-up of the host.
        fds[1] = {line_.MasterFd(), events, 0};
        count = 2;
    }
    timespec timeout{};
    timespec* timeoutPointer = nullptr;
    if (const std::optional<double> wake = NextWake(now)) {
        // A deadline already past gives a zero timeout. The count is in nanoseconds: 2500000000
        // becomes 2 s and 500000000 ns.
        const auto real = ScaledDuration(std::max(0.0, *wake - now));
        timeout.tv_sec = static_cast<time_t>(real.count() / 1000000000);
        timeout.tv_nsec = static_cast<long>(real.count() % 1000000000);
        timeoutPointer = &timeout;
    }
    if (::ppoll(fds, count, timeoutPointer, nullptr) < 0 && errno != EINTR) {
        return true;
    }
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info{};
        if (::read(signalFd_.get(), &info, sizeof info) > 0) {
            return false;
        }
    }
    if (count == 2) {
        const short revents = fds[1].revents;
        if (revents & POLLOUT) {
            writeBlocked_ = false;
        }
        // A hang-up reported together with input is left for later, so that ReadInput first takes
        // what the host wrote before closing.
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
            HostAbsent(Now());
        }
    }
    return true;
}

}  // namespace

int RunSimulator(const ProgramOptions& options) {
    Simulator simulator(options);
    return simulator.Run();
}

}  // namespace qtl::sim
