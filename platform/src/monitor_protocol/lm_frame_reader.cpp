#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "qtl/lm_transport.h"

namespace qtl::lm {

namespace {

constexpr std::size_t kInitialBuffer = 4096;
// A buffer beyond this size is given back between frames.
constexpr std::size_t kKeptBuffer = 64 * 1024;
// Descriptors kept from one peer until the frame that carries them is read.
constexpr std::size_t kMaxPassed = 4;

// The steady clock keeps deadlines right when the system time is changed.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Returns false only when the frame's time is up. True means the caller should receive, which may
// still block when there is no limit or no frame has begun.
bool FrameReader::WaitForBytes(int fd) {
    if (frameLimitMs_ < 0) {
        return true;
    }
    // A deadline of 0 means the clock has not started; it starts once some bytes of the frame are
    // in the buffer.
    if (frameDeadlineMs_ == 0) {
        if (end_ == start_) {
            return true;  // no frame has begun: wait as long as it takes
        }
        frameDeadlineMs_ = NowMs() + frameLimitMs_;
    }
    for (;;) {
        const std::int64_t left = frameDeadlineMs_ - NowMs();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of at most 60000 ms keeps the value within an int. With 150000 ms left
        // it polls for 60000, 60000 and 30000, working out the rest anew each time.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 60000)));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return true;  // the receive reports the failure
        }
    }
}

FrameReader::Status FrameReader::Fill(int fd, std::size_t want) {
    if (buffer_.size() < start_ + want && start_ > 0) {
        // Move the unread bytes to the front before growing.
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    while (end_ - start_ < want) {
        if (end_ == buffer_.size()) {
            // Grow by what has arrived (doubling), never beyond the frame.
            const std::size_t grown = std::max(kInitialBuffer, 2 * buffer_.size());
            buffer_.resize(std::min(grown, std::max(kInitialBuffer, start_ + want)));
        }
        if (!WaitForBytes(fd)) {
            return Status::kTimedOut;
        }
        const ssize_t n = Receive(fd);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return end_ == start_ ? Status::kClosed : Status::kMalformed;
        } else if (errno != EINTR) {
            return Status::kIoError;
        }
    }
    return Status::kFrame;
}

ssize_t FrameReader::Receive(int fd) {
    iovec data{buffer_.data() + end_, buffer_.size() - end_};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassed)];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0) {
        return n;
    }
    // Every descriptor that arrived gets an owner, also those beyond the
    // few that are kept, so that none stays open in this process.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed = -1;
            std::memcpy(&passed, CMSG_DATA(c) + i * sizeof(int), sizeof passed);
            UniqueFd owned(passed);
            if (passed_.size() < kMaxPassed) {
                passed_.push_back(std::move(owned));
            }
        }
    }
    return n;
}

UniqueFd FrameReader::TakePassedDescriptor() {
    if (passed_.empty()) {
        return {};
    }
    UniqueFd first = std::move(passed_.front());
    passed_.erase(passed_.begin());
    return first;
}

FrameReader::Status FrameReader::Read(int fd, std::size_t (*maxBody)(std::uint16_t),
                                      FrameHeader& header, std::span<const BYTE>& body,
                                      int frameLimitMs) {
    if (start_ == end_) {
        start_ = end_ = 0;
        if (buffer_.size() > kKeptBuffer) {
            // Swapping with an empty vector frees the memory, which clear would keep. Nothing is
            // unread at this point, but a body span from the previous Read ends here.
            std::vector<BYTE>().swap(buffer_);
        }
    }
    frameLimitMs_ = frameLimitMs;
    // Bytes of the next frame that came with the previous one start its clock.
    frameDeadlineMs_ = frameLimitMs >= 0 && end_ > start_ ? NowMs() + frameLimitMs : 0;
    if (Status s = Fill(fd, kHeaderSize); s != Status::kFrame) {
        return s;
    }
    header = DecodeHeader(buffer_.data() + start_);
    if (!HeaderAcceptable(header, maxBody)) {
        return Status::kMalformed;
    }
    const std::size_t frameSize = kHeaderSize + header.bodyLength;
    if (Status s = Fill(fd, frameSize); s != Status::kFrame) {
        // The header has been received, so an end of the stream here is a broken frame and not an
        // orderly close.
        return s == Status::kClosed ? Status::kMalformed : s;
    }
    // Points into buffer_, so the caller must use or copy the body before the next Read.
    body = std::span<const BYTE>(buffer_.data() + start_ + kHeaderSize, header.bodyLength);
    start_ += frameSize;
    return Status::kFrame;
}

}  // namespace qtl::lm
