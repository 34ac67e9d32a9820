// One step of one printer in a batch: the worker program started in the
// printer's own working folder (so that each printer's Carrow.log stays
// apart), in a process group of its own (Ctrl-C at the terminal reaches the
// batch alone, which lets running steps finish). Standard output (the
// command's JSON object) and the progress feed come back through pipes;
// standard error is appended to the worker's output file in the folder.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "batch_progress_feed.h"
#include "qtl/unique_fd.h"

namespace qtl::batch {

// Which folder a working folder is: what was made, to be told from a folder
// or link someone put under its name later.
struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
};

// Whether a worker started, and why not.
struct WorkerStart {
    std::string problem;  // empty: it started
    explicit operator bool() const { return problem.empty(); }
};

class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    Worker(Worker&& other) noexcept;
    Worker& operator=(Worker&& other) noexcept;
    // A worker still running is waited for (it cannot be cancelled safely).
    ~Worker();

    // Starts `program` with `args` in `folder`, its standard error appended
    // to `outputFile` there. The folder is opened once, without following a
    // link, and the worker starts in that folder and its output goes there,
    // whatever is put under its name meanwhile. A folder that is no longer
    // `made` (when known) is refused and nothing is written.
    [[nodiscard]] WorkerStart Start(const std::string& program,
                                    const std::vector<std::string>& args, const std::string& folder,
                                    const std::string& outputFile, const FolderIdentity& made = {});

    // The descriptors to wait on (POLLIN); none once both pipes are at their end.
    void AddPollFds(std::vector<pollfd>& fds) const;
    // Reads what `fd` has; each complete progress line goes to `onProgress`.
    void Read(int fd, const std::function<void(const FeedEntry&)>& onProgress);
    // Both pipes are at their end: the process is ending.
    bool Drained() const { return !outFd_ && !progressFd_; }
    // Waits for the process's end: its exit status, 128 + signal, or -1.
    int Reap();

    const std::string& output() const { return output_; }
    bool Running() const { return pid_ > 0; }

  private:
    void Close();

    pid_t pid_ = -1;
    qtl::UniqueFd outFd_;
    qtl::UniqueFd progressFd_;
    std::string output_;
    std::string progressBuffer_;
};

}  // namespace qtl::batch
