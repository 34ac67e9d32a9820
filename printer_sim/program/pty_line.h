// The printer's port: a pseudo-terminal in raw mode whose slave is published
// under a stable path by a symbolic link.
#pragma once

#include <string>

#include "qtl/unique_fd.h"

namespace qtl::sim {

class PtyLine {
  public:
    PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    ~PtyLine() { Close(); }

    // Opens a new pseudo-terminal (non-blocking master, raw mode) and points
    // the link at its slave, replacing an earlier link. A path that exists and
    // is not a symbolic link is left alone. Returns "" or what went wrong.
    std::string Open(const std::string& linkPath);
    // Closes the master, so that the host's side hangs up, and removes the link
    // if it still points at this slave.
    void Close();

    bool IsOpen() const { return static_cast<bool>(master_); }
    int MasterFd() const { return master_.get(); }
    const std::string& SlaveName() const { return slave_; }

  private:
    std::string PublishLink(const std::string& linkPath);

    qtl::UniqueFd master_;
    std::string slave_;
    std::string link_;
};

}  // namespace qtl::sim
