/*
 * Completes a line with its newline, picks the target from the environment on each call and writes
 * until all bytes are out.
 */
#include "line_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "qtl/unique_fd.h"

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
    // The newline joins the text in one buffer so that both go out in the same write.
    std::string text(line);
    if (text.empty() || text.back() != '\n') {
        text.push_back('\n');
    }
    const char* path = std::getenv(fileVariable);
    if (path == nullptr || *path == '\0') {
        // A negative fallback means no output is wanted: the line is dropped and this counts as
        // success.
        return fallbackFd < 0 || WriteAll(fallbackFd, text.data(), text.size());
    }
    const UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    return fd && WriteAll(fd.get(), text.data(), text.size());
}

}  // namespace qtl::detail
