// The monitor's endpoint: accepts client connections at the socket, checks
// each peer's credentials, and serves each connection on a thread of its own
// (so that a waiting claim or a read of one connection never holds up
// another). A connection that sends something malformed is closed; everyone
// else is served on. When the last connection of a client process closes,
// the process's port connections are run down once the process is gone: at
// once when it has ended, else when it has made no new connection within the
// rundown grace.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "port_service.h"
#include "qtl/lm_transport.h"
#include "qtl/unique_fd.h"
#include "rundown_timer.h"

namespace qtl::monitor {

struct ServerOptions {
    std::string socketPath;
    ServiceOptions service;
    // Connections served at once, per client user and per client process;
    // a connection beyond them gets the refusal frame (1723, too many
    // connections) and is closed.
    std::size_t maxConnectionsPerUser = 256;
    std::size_t maxConnectionsPerProcess = 32;
    // A request that has begun must arrive whole within this time (system
    // ms), or its connection is closed; between requests a connection may
    // stay quiet for as long as it likes.
    double frameTimeLimitMs = 5000;
    // A listening socket handed over by the service manager: served instead
    // of one made at socketPath, and left in place when the monitor stops.
    int inheritedListenFd = -1;
    // After this long without any connection the monitor stops accepting and
    // calls onIdle (from its accept thread); zero: never.
    std::chrono::milliseconds idleTimeout{0};
    std::function<void()> onIdle;
    // Called on the accept thread just before the idle monitor takes its
    // socket away (tests queue a client there).
    std::function<void()> beforeRetire;
    // How long a live client process may be without a connection before its
    // port connections are run down (system ms).
    double rundownGraceMs = 2000;
};

class MonitorServer {
  public:
    explicit MonitorServer(ServerOptions options);
    ~MonitorServer();
    MonitorServer(const MonitorServer&) = delete;
    MonitorServer& operator=(const MonitorServer&) = delete;

    // Listens at the socket and starts serving. 0; ERROR_BUSY when another
    // monitor serves that socket (it is left alone); or a system error code
    // when the socket cannot be made.
    DWORD Start();
    // Stops accepting, closes every connection and port, removes the socket.
    void Stop();

    PortService& service() { return service_; }

  private:
    struct Client {
        UniqueFd fd;
        pid_t pid = 0;
        uid_t uid = 0;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void Admit(UniqueFd fd);
    void Serve(Client* client);
    // Handles one request; false when the connection is to be closed.
    bool Dispatch(Client& client, const lm::FrameHeader& header, std::span<const BYTE> body,
                  lm::FrameReader& reader, std::vector<BYTE>& reply, std::vector<BYTE>& scratch);
    void ReapFinished();
    // Poll time-out of the accept loop until the idle time may be over (-1:
    // no idle time), and whether it is over.
    int IdleCheckTimeoutMs();
    bool IdleTimeOver();
    // The last connection of a process has closed (mutex_ held): notes it as
    // quiet and runs it down now or after the grace.
    void ProcessWentQuietLocked(pid_t pid, std::unique_lock<std::mutex>& lock);
    // Runs the process down unless it has connected again since `ticket`.
    void RundownIfStillQuiet(pid_t pid, std::uint64_t ticket);
    // Makes the idle monitor unreachable for new clients before it ends.
    void Retire();
    // A client queued before the socket went was accepted: takes the socket
    // back, so that the client's next connections find this monitor.
    void ReturnToService();
    void PauseAccepting();
    // Sends the refusal frame and closes the connection (mutex_ held).
    void RefuseLocked(UniqueFd fd, pid_t pid);
    DWORD TakeLock();

    const ServerOptions options_;
    PortService service_;
    UniqueFd listenFd_;
    UniqueFd lockFd_;
    UniqueFd wakeFd_;  // eventfd that ends the accept loop
    std::thread acceptThread_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Client>> clients_;
    std::map<pid_t, std::size_t> perProcess_;
    std::map<uid_t, std::size_t> perUser_;
    // Refusals are logged at most once a second, with the count since.
    std::chrono::steady_clock::time_point lastRefusalLog_{};
    std::size_t refusalsNotLogged_ = 0;
    // Processes without a connection whose rundown is pending, with the
    // ticket of the moment their last connection closed.
    std::map<pid_t, std::uint64_t> quiet_;
    std::uint64_t nextTicket_ = 0;
    std::unique_ptr<RundownTimer> rundowns_;
    bool stopping_ = false;
    bool started_ = false;
    std::chrono::steady_clock::time_point lastActivity_;  // a connection ended (or the start)
    bool retiring_ = false;  // idle: no longer at the socket path (accept thread only)
};

}  // namespace qtl::monitor
