/*
 * Reads length-prefixed frames from a socket into one reusable buffer, where start_ and end_
 * enclose the bytes not yet handed out. Read fetches the header, checks it, then fetches the body;
 * bytes of a following frame that arrive early stay for the next call.
 */
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "qtl/lm_transport.h"

namespace qtl::lm {

namespace {
constexpr std::size_t kInitialBuffer = 4096;
}

// Makes at least want unread bytes available, counted from start_ and including those already
// there.
FrameReader::Status FrameReader::Fill(int fd, std::size_t want) {
    if (buffer_.size() < start_ + want) {
        // Move the unread bytes to the front before growing.
        if (start_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
            end_ -= start_;
            start_ = 0;
        }
        if (buffer_.size() < want) {
            buffer_.resize(want < kInitialBuffer ? kInitialBuffer : want);
        }
    }
    while (end_ - start_ < want) {
        const ssize_t n = ::recv(fd, buffer_.data() + end_, buffer_.size() - end_, 0);
        if (n > 0) {
            end_ += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // A close between frames is a normal end; a close with bytes pending has cut a frame
            // short.
            return end_ == start_ ? Status::kClosed : Status::kMalformed;
        } else if (errno != EINTR) {
            return Status::kIoError;
        }
    }
    return Status::kFrame;
}

FrameReader::Status FrameReader::Read(int fd, std::size_t (*maxBody)(std::uint16_t),
                                      FrameHeader& header, std::span<const BYTE>& body) {
    if (start_ == end_) {
        start_ = end_ = 0;
    }
    if (Status s = Fill(fd, kHeaderSize); s != Status::kFrame) {
        return s;
    }
    header = DecodeHeader(buffer_.data() + start_);
    // The length is checked before the second Fill, which sizes the buffer by it.
    if (!HeaderAcceptable(header, maxBody)) {
        return Status::kMalformed;
    }
    const std::size_t frameSize = kHeaderSize + header.bodyLength;
    if (Status s = Fill(fd, frameSize); s != Status::kFrame) {
        return s == Status::kClosed ? Status::kMalformed : s;
    }
    // The span is taken after Fill, which may move or reallocate the bytes. It points into buffer_
    // and holds until the next Read.
    body = std::span<const BYTE>(buffer_.data() + start_ + kHeaderSize, header.bodyLength);
    start_ += frameSize;
    return Status::kFrame;
}

}  // namespace qtl::lm
