#include "line_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "qtl/own_file.h"
#include "qtl/visible_text.h"

namespace qtl::detail {

namespace {

// write may take fewer bytes than asked, so the loop goes on from where it stopped; a signal
// before any byte was written just repeats the call.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteLine(const char* fileVariable, int fallbackFd, std::string_view line) {
    std::string text(line);
    if (text.empty() || text.back() != '\n') {
        text.push_back('\n');
    }
    const char* path = std::getenv(fileVariable);
    if (path == nullptr || *path == '\0') {
        return fallbackFd < 0 || WriteAll(fallbackFd, text.data(), text.size());
    }
    // The variable is the user's choice, so a link that no other user can
    // have planted (/dev/stderr) is followed; a terminal or /dev/null is
    // written as it is.
    OwnFileOptions options;
    options.followTrustedLinks = true;
    options.allowDevices = true;
    const OwnFile file = OpenOwnFile(path, options);
    if (!file) {
        // Said once: a trace that goes missing without a word looks like
        // one with nothing to say.
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            const std::string warning = "qtl: warning: the trace is not written to " +
                                        VisibleText(path) + ": " + VisibleText(file.problem) +
                                        ".\n";
            (void)WriteAll(STDERR_FILENO, warning.data(), warning.size());
        }
        return false;
    }
    return WriteAll(file.fd.get(), text.data(), text.size());
}

}  // namespace qtl::detail
