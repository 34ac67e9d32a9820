// A child process that holds a device node or file the way another program
// would (an flock on it, an open descriptor, or only a live pid for a lock
// file to name) until the test ends it.
#pragma once

#include <sys/types.h>

#include <string>

namespace qtl::testing {

class NodeHolder {
  public:
    enum class Hold { kNothing, kFlock, kOpen };

    // Starts the child and returns once it holds `path` as `hold` says
    // (`path` is not used with kNothing). pid() is -1 when no child started.
    NodeHolder(Hold hold, const std::string& path);
    // An flock on `flockPath`, or only a live pid when it is empty.
    explicit NodeHolder(const std::string& flockPath = "");
    NodeHolder(const NodeHolder&) = delete;
    NodeHolder& operator=(const NodeHolder&) = delete;
    ~NodeHolder() { End(); }

    // Kills and reaps the child; pid() is -1 afterwards.
    void End();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

}  // namespace qtl::testing
