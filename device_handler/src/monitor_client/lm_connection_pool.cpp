#include "monitor_client/lm_connection_pool.h"

#include <unistd.h>

#include "qtl/runtime_dir.h"

namespace norvik {

namespace {
// Idle connections kept at most; more are closed when given back.
constexpr std::size_t kMaxIdle = 8;
}  // namespace

MonitorConnection::~MonitorConnection() = default;

ConnectionPool& Pool() {
    static ConnectionPool pool;
    return pool;
}

void ConnectionPool::ForgetInheritedLocked() {
    const pid_t self = ::getpid();
    if (owner_ != self) {
        // Closing the child's copies leaves the parent's connections alone.
        idle_.clear();
        ++generation_;
        owner_ = self;
    }
}

void ConnectionPool::SetEndpoint(std::string socketPath) {
    std::lock_guard lock(mutex_);
    socketPath_ = std::move(socketPath);
}

void ConnectionPool::Clear() {
    std::vector<std::unique_ptr<MonitorConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
        ++generation_;
    }
}

std::unique_ptr<MonitorConnection> ConnectionPool::Borrow(DWORD& error) {
    std::string path;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        ForgetInheritedLocked();
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return connection;
        }
        path = socketPath_.empty() ? qtl::MonitorSocketPath() : socketPath_;
        generation = generation_;
    }
    qtl::UniqueFd fd(qtl::lm::ConnectToMonitor(path, error));
    if (!fd) {
        return nullptr;
    }
    auto connection = std::make_unique<MonitorConnection>();
    connection->fd = std::move(fd);
    connection->generation = generation;
    return connection;
}

void ConnectionPool::GiveBack(std::unique_ptr<MonitorConnection> connection) {
    std::lock_guard lock(mutex_);
    if (owner_ == ::getpid() && connection->generation == generation_ && idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(connection));
    }
    // Otherwise the connection closes here: the binding was released
    // meanwhile, or the pool is full.
}

}  // namespace norvik
