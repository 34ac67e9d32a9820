// A file descriptor with one owner: closed when the owner goes away.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace qtl {

// Owns one descriptor (or none: -1). Move-only; the destructor and reset()
// close the owned descriptor with close(2) alone, which is async-signal-safe,
// and leave errno as it was, so that a failure's errno survives the cleanup
// that follows it.
class UniqueFd {
  public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    // The owned descriptor (-1 for none); ownership stays here.
    int get() const noexcept { return fd_; }

    // Whether a descriptor is owned.
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives up ownership without closing and returns the descriptor.
    [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the owned descriptor now and gives close(2)'s result (0 when none
    // was owned), for callers that must see a write-back error it reports.
    int close() noexcept {
        const int fd = release();
        return fd >= 0 ? ::close(fd) : 0;
    }

    // Closes the owned descriptor (if any) and owns `fd` instead.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) {
            const int savedErrno = errno;
            ::close(old);
            errno = savedErrno;
        }
    }

  private:
    int fd_ = -1;
};

}  // namespace qtl
