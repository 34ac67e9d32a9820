// The client's connections to the port monitor: idle ones are kept for the
// next call, each call borrows one of its own. After a fork the child never
// uses its parent's connections (the monitor knows them as the parent's).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qtl/lm_transport.h"
#include "qtl/unique_fd.h"
#include "qtl/win_types.h"

namespace norvik {

struct MonitorConnection {
    qtl::UniqueFd fd;
    std::uint64_t generation = 0;
    qtl::lm::FrameReader reader;
    ~MonitorConnection();
};

class ConnectionPool {
  public:
    // Where new connections go; an empty path means the default endpoint.
    void SetEndpoint(std::string socketPath);
    // Closes the idle connections; those in use are closed when given back.
    void Clear();
    // An idle connection, or a new one; null with `error` 1722 when nothing
    // listens.
    std::unique_ptr<MonitorConnection> Borrow(DWORD& error);
    // Keeps a healthy connection for the next call.
    void GiveBack(std::unique_ptr<MonitorConnection> connection);

  private:
    void ForgetInheritedLocked();

    std::mutex mutex_;
    std::string socketPath_;
    std::vector<std::unique_ptr<MonitorConnection>> idle_;
    std::uint64_t generation_ = 0;
    pid_t owner_ = 0;
};

ConnectionPool& Pool();

}  // namespace norvik
