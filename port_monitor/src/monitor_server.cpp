#include "monitor_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "monitor_log.h"
#include "qtl/descriptor_limit.h"
#include "qtl/lm_recording.h"
#include "qtl/time_scale.h"

namespace qtl::monitor {

namespace {

// Pause after a failed accept (system ms).
constexpr double kAcceptPauseMs = 100;

DWORD ErrnoToResult(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace

MonitorServer::MonitorServer(ServerOptions options)
    : options_(std::move(options)), service_(options_.service) {}

MonitorServer::~MonitorServer() {
    Stop();
}

// One monitor per socket: the lock file beside the socket is held while the
// monitor runs, so two monitors starting at once never take each other's
// socket away.
DWORD MonitorServer::TakeLock() {
    const std::string path = options_.socketPath + ".lock";
    for (int attempt = 0; attempt < 3; ++attempt) {
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            return ErrnoToResult(errno);
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            return errno == EWOULDBLOCK ? ERROR_BUSY : ErrnoToResult(errno);
        }
        // The previous holder may have removed the file between our open and
        // our lock: then the lock is on a file nobody else will look at.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd.get(), &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            lockFd_ = std::move(fd);
            return ERROR_SUCCESS;
        }
    }
    return ERROR_BUSY;
}

DWORD MonitorServer::Start() {
    lastActivity_ = std::chrono::steady_clock::now();
    rundowns_ = std::make_unique<RundownTimer>(
        [this](pid_t pid, std::uint64_t ticket) { RundownIfStillQuiet(pid, ticket); });
    if (options_.inheritedListenFd >= 0) {
        // The service manager owns the socket's path and any lock around it.
        listenFd_.reset(options_.inheritedListenFd);
        wakeFd_.reset(::eventfd(0, EFD_CLOEXEC));
        if (!wakeFd_) {
            return ErrnoToResult(errno);
        }
        started_ = true;
        acceptThread_ = std::thread([this] { AcceptLoop(); });
        LogInfo("Serving the socket handed over by the service manager");
        return ERROR_SUCCESS;
    }
    if (DWORD rc = TakeLock(); rc != ERROR_SUCCESS) {
        return rc;
    }
    // Holding the lock isn't proof that the path is free: a monitor that was handed its socket
    // takes no lock.
    if (lm::SomeoneListens(options_.socketPath)) {
        lockFd_.reset();
        return ERROR_BUSY;
    }
    UniqueFd listen(lm::ListenAt(options_.socketPath));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!listen || !wake) {
        const DWORD rc = ErrnoToResult(errno);
        if (listen) {
            listen.reset();
            ::unlink(options_.socketPath.c_str());
        }
        ::unlink((options_.socketPath + ".lock").c_str());
        // The lock file loses its name before the lock is let go, so a starter that locks the old
        // file afterwards notices in TakeLock that the path no longer leads to it and tries again.
        lockFd_.reset();
        return rc;
    }
    listenFd_ = std::move(listen);
    wakeFd_ = std::move(wake);
    started_ = true;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    LogInfo("Listening at %s", options_.socketPath.c_str());
    return ERROR_SUCCESS;
}

void MonitorServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_.get(), POLLIN, 0}, {wakeFd_.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, IdleCheckTimeoutMs());
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            LogError("Waiting for clients failed: %s", std::strerror(errno));
            return;
        }
        if (ready == 0) {
            ReapFinished();
            if (IdleTimeOver()) {
                if (!retiring_) {
                    // First no longer to be found, then one more turn for the
                    // connections that came meanwhile, which are served (and
                    // bring the monitor back into service).
                    Retire();
                    continue;
                }
                LogInfo("No client for %lld s: stopping",
                        static_cast<long long>(options_.idleTimeout.count() / 1000));
                if (options_.onIdle) {
                    options_.onIdle();
                }
                return;
            }
            continue;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        UniqueFd fd(::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (fd) {
            // Back at the socket before the client is served, so that its
            // next connection finds this monitor.
            if (retiring_) {
                ReturnToService();
            }
            Admit(std::move(fd));
        } else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            // Out of descriptors or memory: pause instead of spinning on a
            // listening socket that stays readable.
            const int error = errno;
            if (IsOutOfDescriptors(error)) {
                LogError(
                    "Cannot accept a client: the monitor has run out of file descriptors "
                    "(%s); %s",
                    std::strerror(error), DescriptorAdvice(error).c_str());
            } else {
                LogWarning("Cannot accept a client: %s", std::strerror(error));
            }
            PauseAccepting();
        }
        ReapFinished();
    }
}

void MonitorServer::Admit(UniqueFd fd) {
    lm::PeerCredentials peer;
    if (!lm::GetPeerCredentials(fd.get(), peer)) {
        LogWarning("Refused a client whose credentials cannot be read");
        return;
    }
    if (!lm::PeerAllowed(peer.uid, ::geteuid())) {
        LogWarning("Refused process %d of user %u: only the monitor's own user may connect",
                   peer.pid, static_cast<unsigned>(peer.uid));
        return;
    }
    // Held to the end of the function. The new thread can finish at once, but its clean-up needs
    // the same mutex and so can't lower the counts before they are raised below.
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    const auto process = perProcess_.find(peer.pid);
    const auto user = perUser_.find(peer.uid);
    // An absent entry counts as zero. With the default of 32 per process, the 32nd connection
    // finds 31 and is admitted; the 33rd finds 32 and is refused.
    if ((process != perProcess_.end() && process->second >= options_.maxConnectionsPerProcess) ||
        (user != perUser_.end() && user->second >= options_.maxConnectionsPerUser)) {
        RefuseLocked(std::move(fd), peer.pid);
        return;
    }
    auto client = std::make_unique<Client>();
    client->fd = std::move(fd);
    client->pid = peer.pid;
    client->uid = peer.uid;
    // The thread gets a plain pointer; the object keeps its heap address while its owner moves
    // from list to list, and it is freed only after the join.
    Client* raw = client.get();
    try {
        raw->thread = std::thread([this, raw] { Serve(raw); });
    } catch (const std::system_error& e) {
        // Dropping the client closes its connection.
        LogError("Cannot serve process %d: %s", peer.pid, e.what());
        return;
    }
    ++perProcess_[peer.pid];
    ++perUser_[peer.uid];
    quiet_.erase(peer.pid);
    clients_.push_back(std::move(client));
}

// The mutex is held here, so the send must not block on a client that doesn't read. As for the
// log, in a burst of ten refusals within half a second the first is logged and nine are counted;
// the next refusal a second or more after that entry reports the nine.
void MonitorServer::RefuseLocked(UniqueFd fd, pid_t pid) {
    // The client reads this frame in place of the reply to its first request.
    std::vector<BYTE> refusal;
    lm::EncodeRefusal(refusal, RPC_S_SERVER_TOO_BUSY);
    (void)::send(fd.get(), refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    fd.reset();
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRefusalLog_ < std::chrono::seconds(1)) {
        ++refusalsNotLogged_;
        return;
    }
    LogWarning("Refused a connection of process %d: too many connections (%zu more refused before)",
               pid, refusalsNotLogged_);
    lastRefusalLog_ = now;
    refusalsNotLogged_ = 0;
}

void MonitorServer::PauseAccepting() {
    const timespec pause = [] {
        const auto d = ScaledDuration(kAcceptPauseMs);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(d.count() / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(d.count() % 1'000'000'000);
        return ts;
    }();
    // Waiting on the wake descriptor rather than sleeping lets Stop end the pause at once.
    pollfd wake{wakeFd_.get(), POLLIN, 0};
    ::ppoll(&wake, 1, &pause, nullptr);
}

// With clients connected the wait is a full idle time, not the exact moment. Take 300 s, a poll
// begun at 0 and the last connection closed at 10 s: the poll ends at 300 s, IdleTimeOver sees
// only 290 s of quiet, and the next wait is the missing 10 s.
int MonitorServer::IdleCheckTimeoutMs() {
    using namespace std::chrono;
    if (options_.idleTimeout.count() <= 0) {
        return -1;
    }
    std::lock_guard lock(mutex_);
    milliseconds wait = options_.idleTimeout;
    if (retiring_) {
        // Only the last clients are waited for: look again now and then.
        wait = clients_.empty() ? milliseconds{0} : std::min(wait, milliseconds{100});
    } else if (clients_.empty()) {
        // Rounded up, so that the wake-up never comes a moment too early.
        wait = ceil<milliseconds>(lastActivity_ + options_.idleTimeout - steady_clock::now());
    }
    // A moment already past gives 0, so poll looks once and returns. A time beyond what an int
    // holds is capped; the early wake-up finds the idle time not over and waits again.
    return static_cast<int>(std::clamp<milliseconds::rep>(wait.count(), 0, INT32_MAX));
}

bool MonitorServer::IdleTimeOver() {
    std::lock_guard lock(mutex_);
    // Once retiring, the elapsed time no longer counts: a client served in that phase renews
    // lastActivity_, yet the monitor ends as soon as the list is empty.
    return clients_.empty() &&
           (retiring_ || std::chrono::steady_clock::now() - lastActivity_ >= options_.idleTimeout);
}

// A client that connects from now on finds no socket and starts a new
// monitor (which may take the lock at once); those already queued are still
// accepted, and the first of them calls the retirement off. A socket handed over stays with the
// service manager, which starts the monitor again for connections left in it.
void MonitorServer::Retire() {
    retiring_ = true;
    if (options_.inheritedListenFd >= 0) {
        return;
    }
    if (options_.beforeRetire) {
        options_.beforeRetire();
    }
    ::unlink(options_.socketPath.c_str());
    ::unlink((options_.socketPath + ".lock").c_str());
    lockFd_.reset();
}

// The client was queued before the socket went and is served here: its
// port handles live in this monitor, so its next connections must reach this
// monitor, not a new one. The lock and the socket are taken back unless a new
// monitor holds them by now; then this one ends once its clients are gone.
void MonitorServer::ReturnToService() {
    if (options_.inheritedListenFd >= 0) {
        retiring_ = false;  // the socket never went
        return;
    }
    if (TakeLock() != ERROR_SUCCESS) {
        return;
    }
    UniqueFd listen(lm::SomeoneListens(options_.socketPath) ? -1
                                                            : lm::ListenAt(options_.socketPath));
    if (!listen) {
        lockFd_.reset();
        return;
    }
    // Connections still queued at the old socket came before it went: they
    // are served too.
    const int flags = ::fcntl(listenFd_.get(), F_GETFL);
    if (flags >= 0 && ::fcntl(listenFd_.get(), F_SETFL, flags | O_NONBLOCK) == 0) {
        while (UniqueFd queued{::accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC)}) {
            Admit(std::move(queued));
        }
    }
    listenFd_ = std::move(listen);
    retiring_ = false;
    LogInfo("A client came while stopping: listening at %s again", options_.socketPath.c_str());
}

void MonitorServer::ReapFinished() {
    std::list<std::unique_ptr<Client>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& client : finished) {
        client->thread.join();
        client->fd.reset();
    }
}

void MonitorServer::Serve(Client* client) {
    // Never below a real second: a large write on a busy machine must not
    // be cut off by a shrunken time scale.
    const int frameLimitMs =
        std::max(1000, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                            ScaledDuration(options_.frameTimeLimitMs))
                                            .count()));
    lm::FrameReader reader;
    std::vector<BYTE> reply;
    std::vector<BYTE> scratch;
    for (;;) {
        lm::FrameHeader header;
        std::span<const BYTE> body;
        const auto status =
            reader.Read(client->fd.get(), lm::MaxRequestBody, header, body, frameLimitMs);
        if (status == lm::FrameReader::Status::kMalformed) {
            LogWarning("Closed the connection of process %d: malformed request", client->pid);
            break;
        }
        if (status == lm::FrameReader::Status::kTimedOut) {
            LogWarning(
                "Closed the connection of process %d: a request did not arrive whole within "
                "%d ms",
                client->pid, frameLimitMs);
            break;
        }
        if (status != lm::FrameReader::Status::kFrame) {
            break;
        }
        const bool keepOpen = Dispatch(*client, header, body, reader, reply, scratch);
        // A descriptor is taken only by the request it came with.
        reader.DropPassedDescriptors();
        if (!keepOpen) {
            break;
        }
    }
    // The socket stays open until the thread is joined, so that Stop never
    // shuts down a number that has been handed out again.
    ::shutdown(client->fd.get(), SHUT_RDWR);
    {
        std::unique_lock lock(mutex_);
        if (const auto user = perUser_.find(client->uid);
            user != perUser_.end() && --user->second == 0) {
            perUser_.erase(user);
        }
        auto it = perProcess_.find(client->pid);
        if (it != perProcess_.end() && --it->second == 0) {
            perProcess_.erase(it);
            ProcessWentQuietLocked(client->pid, lock);
        }
        lastActivity_ = std::chrono::steady_clock::now();
    }
    client->done.store(true);
}

// Called with the mutex held, and returns with it held. The ticket is entered first; then the lock
// is released, because RundownIfStillQuiet takes the same non-recursive mutex. If the process
// connects again in that gap, Admit removes the entry and the rundown does nothing.
void MonitorServer::ProcessWentQuietLocked(pid_t pid, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t ticket = ++nextTicket_;
    quiet_[pid] = ticket;
    lock.unlock();
    if (ProcessHasEnded(pid)) {
        RundownIfStillQuiet(pid, ticket);
    } else {
        rundowns_->Schedule(pid, ticket,
                            RundownTimer::Clock::now() + ScaledDuration(options_.rundownGraceMs));
    }
    lock.lock();
}

void MonitorServer::RundownIfStillQuiet(pid_t pid, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    const auto it = quiet_.find(pid);
    // The ticket tells one quiet spell from the next. Say the process goes quiet with ticket 5,
    // connects again, and goes quiet with ticket 6 before the timer for 5 fires: that call finds 6
    // and leaves, and the grace runs in full from the later moment.
    if (it == quiet_.end() || it->second != ticket || perProcess_.count(pid) != 0) {
        return;
    }
    quiet_.erase(it);
    // Under the lock: a new connection of the process is admitted only after
    // the rundown, so it never loses a port connection made meanwhile.
    service_.Rundown(pid);
}

bool MonitorServer::Dispatch(Client& client, const lm::FrameHeader& header,
                             std::span<const BYTE> body, lm::FrameReader& reader,
                             std::vector<BYTE>& reply, std::vector<BYTE>& scratch) {
    lm::Request request;
    if (!lm::DecodeRequest(header.procedure, body, request)) {
        LogWarning("Closed the connection of process %d: malformed request (procedure %u)",
                   client.pid, static_cast<unsigned>(header.procedure));
        return false;
    }
    bool keepOpen = true;
    switch (request.procedure) {
        case lm::kPortConnect: {
            lm::WireHandle handle = 0;
            DWORD result;
            if (request.connect.processId != client.pid) {
                LogWarning("Refused portConnect of process %d that claims to be process %d",
                           client.pid, request.connect.processId);
                result = ERROR_ACCESS_DENIED;
                keepOpen = false;
            } else {
                result = service_.Connect(client.pid, request.connect.printerName, handle);
            }
            lm::EncodeHandleReply(reply, lm::kPortConnect, result, handle);
            break;
        }
        case lm::kPortDisconnect: {
            lm::WireHandle handle = request.handleOnly.handle;
            const DWORD result = service_.Disconnect(client.pid, handle);
            lm::EncodeHandleReply(reply, lm::kPortDisconnect, result, handle);
            break;
        }
        case lm::kUnnamed2:
            lm::EncodeHandleReply(reply, lm::kUnnamed2, ERROR_NOT_SUPPORTED,
                                  request.handleOnly.handle);
            break;
        case lm::kPortClaim:
            lm::EncodeStatusReply(
                reply, lm::kPortClaim,
                service_.Claim(client.pid, request.claim.handle, request.claim.timeoutMs));
            break;
        case lm::kPortRelease:
            lm::EncodeStatusReply(reply, lm::kPortRelease,
                                  service_.Release(client.pid, request.handleOnly.handle));
            break;
        case lm::kPortWrite: {
            std::size_t written = 0;
            const DWORD result =
                service_.Write(client.pid, request.write.handle, request.write.data, written);
            lm::EncodeWriteReply(reply, result, static_cast<LONG>(written));
            break;
        }
        case lm::kPortRead: {
            scratch.resize(request.read.capacity);
            std::size_t got = 0;
            const DWORD result = service_.Read(client.pid, request.read.handle, scratch, got);
            lm::EncodeBytesReply(reply, lm::kPortRead, result, std::span(scratch).first(got));
            break;
        }
        case lm::kUnnamed7:
            lm::EncodeStatusReply(reply, lm::kUnnamed7, ERROR_NOT_SUPPORTED);
            break;
        case lm::kPortIoCtl: {
            if (request.ioctl.code == lm::kIoCtlRecordClaims) {
                lm::EncodeBytesReply(reply, lm::kPortIoCtl,
                                     service_.StartRecording(client.pid, request.ioctl.handle,
                                                             reader.TakePassedDescriptor()),
                                     {});
                break;
            }
            scratch.resize(request.ioctl.outCapacity);
            std::size_t outLen = 0;
            const DWORD result = service_.IoCtl(
                client.pid, request.ioctl.handle, static_cast<DWORD>(request.ioctl.code),
                request.ioctl.value, request.ioctl.input, scratch, outLen);
            lm::EncodeBytesReply(reply, lm::kPortIoCtl, result, std::span(scratch).first(outLen));
            break;
        }
        default:
            return false;
    }
    return lm::SendAll(client.fd.get(), reply) && keepOpen;
}

// Only the first call after the server has started does anything, so the destructor may call it
// again. It must not run on the accept thread or a connection thread, since it joins them.
void MonitorServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!started_ || stopping_) {
            return;
        }
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_.get(), &one, sizeof one);
    // From here on no client can be admitted, so the list below holds only connections already
    // known.
    acceptThread_.join();
    rundowns_->Stop();
    // Wakes the claims that wait; calls still running find no handle after.
    service_.Stop();
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard lock(mutex_);
        for (auto& client : clients_) {
            ::shutdown(client->fd.get(), SHUT_RDWR);
        }
        // Taken out of the shared list so that the joins run without the mutex, which each thread
        // needs for its own clean-up; joining under it would deadlock.
        clients.swap(clients_);
    }
    for (auto& client : clients) {
        client->thread.join();
        client->fd.reset();
    }
    listenFd_.reset();
    wakeFd_.reset();
    if (options_.inheritedListenFd >= 0) {
        LogInfo("Stopped; the service manager keeps the socket");
        return;
    }
    if (retiring_) {
        // The path may belong to a new monitor by now.
        LogInfo("Stopped");
        return;
    }
    ::unlink(options_.socketPath.c_str());
    ::unlink((options_.socketPath + ".lock").c_str());
    lockFd_.reset();
    LogInfo("Stopped; socket %s removed", options_.socketPath.c_str());
}

}  // namespace qtl::monitor
