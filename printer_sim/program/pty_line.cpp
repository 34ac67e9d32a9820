#include "program/pty_line.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qtl::sim {

namespace {

std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

std::string PtyLine::Open(const std::string& linkPath) {
    Close();
    // Held in a local until prepared, so an early return leaves the object closed.
    qtl::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master) {
        return SystemError("cannot open a pseudo-terminal");
    }
    char name[256];
    termios raw{};
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0 ||
        ::ptsname_r(master.get(), name, sizeof name) != 0) {
        return SystemError("cannot prepare the pseudo-terminal");
    }
    // Raw mode, set through the master so that it holds before the host opens
    // the slave: no echo of the printer's answers, no line editing, 8 bits.
    if (::tcgetattr(master.get(), &raw) == 0) {
        ::cfmakeraw(&raw);
        ::tcsetattr(master.get(), TCSANOW, &raw);
    }
    master_ = std::move(master);
    slave_ = name;
    if (std::string reason = PublishLink(linkPath); !reason.empty()) {
        Close();
        return reason;
    }
    link_ = linkPath;
    return "";
}

std::string PtyLine::PublishLink(const std::string& linkPath) {
    struct stat info {};
    // lstat looks at the link itself, so a dangling link from an earlier run is recognised and
    // replaced.
    if (::lstat(linkPath.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        return "cannot create the link " + linkPath +
               ": something other than a symbolic link is there; remove it or choose another path";
    }
    // Replace the link in one step, so that it never points nowhere.
    const std::string temporary = linkPath + ".new" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(slave_.c_str(), temporary.c_str()) != 0 ||
        ::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        // Built before the unlink, which could change errno.
        const std::string reason = SystemError("cannot create the link " + linkPath);
        ::unlink(temporary.c_str());
        return reason + " (choose a path in a folder you can write to)";
    }
    return "";
}

void PtyLine::Close() {
    // Another process may have pointed the path elsewhere meanwhile; such a link is kept. Removing
    // ours before closing the master keeps the path from leading to a dead slave.
    if (!link_.empty() && ReadLink(link_) == slave_) {
        ::unlink(link_.c_str());
    }
    link_.clear();
    master_.reset();
    slave_.clear();
}

}  // namespace qtl::sim
