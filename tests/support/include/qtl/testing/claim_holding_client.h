// A client of the port monitor that connects to one printer and holds the
// claim of its port until it is destroyed: the other program that a test's
// client finds in its way.
#pragma once

#include <unistd.h>

#include <span>
#include <string>
#include <vector>

#include "qtl/lm_transport.h"

namespace qtl::testing {

class ClaimHoldingClient {
  public:
    // Connects at `socketPath` and claims the port of `printer`; ok() says
    // whether it holds the claim.
    ClaimHoldingClient(const std::string& socketPath, std::u16string_view printer) {
        DWORD error = 0;
        fd_ = lm::ConnectToMonitor(socketPath, error);
        if (fd_ < 0) {
            return;
        }
        DWORD result = 1;
        lm::EncodeConnectRequest(request_, static_cast<LONG>(::getpid()), printer);
        if (!Call(lm::kPortConnect) || !lm::DecodeHandleReply(body_, result, handle_) ||
            result != ERROR_SUCCESS) {
            return;
        }
        lm::EncodeClaimRequest(request_, handle_, 0);
        claimed_ =
            Call(lm::kPortClaim) && lm::DecodeStatusReply(body_, result) && result == ERROR_SUCCESS;
    }
    ~ClaimHoldingClient() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ClaimHoldingClient(const ClaimHoldingClient&) = delete;
    ClaimHoldingClient& operator=(const ClaimHoldingClient&) = delete;

    bool ok() const { return claimed_; }
    // Gives the claim back (the connection stays).
    bool Release() {
        DWORD result = 1;
        lm::EncodeHandleRequest(request_, lm::kPortRelease, handle_);
        return Call(lm::kPortRelease) && lm::DecodeStatusReply(body_, result) &&
               result == ERROR_SUCCESS;
    }

  private:
    bool Call(std::uint16_t procedure) {
        lm::FrameHeader header;
        return lm::SendAll(fd_, request_) &&
               reader_.Read(fd_, lm::MaxReplyBody, header, body_) ==
                   lm::FrameReader::Status::kFrame &&
               header.procedure == procedure;
    }

    int fd_ = -1;
    lm::WireHandle handle_ = 0;
    bool claimed_ = false;
    std::vector<BYTE> request_;
    lm::FrameReader reader_;
    std::span<const BYTE> body_;
};

}  // namespace qtl::testing
