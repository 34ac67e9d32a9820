#include "qtl/lm_transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qtl::lm {
namespace {

class SocketPair : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override {
        CloseWriter();
        ::close(fds_[0]);
    }
    void Send(const std::vector<BYTE>& bytes) { ASSERT_TRUE(SendAll(fds_[1], bytes)); }
    void CloseWriter() {
        if (fds_[1] >= 0) {
            ::close(fds_[1]);
            fds_[1] = -1;
        }
    }
    FrameReader::Status Read(FrameHeader& header, std::span<const BYTE>& body) {
        return reader_.Read(fds_[0], MaxRequestBody, header, body);
    }

    int fds_[2] = {-1, -1};
    FrameReader reader_;
};

TEST_F(SocketPair, FramesSentTogetherOrInPiecesAreReadOneByOne) {
    std::vector<BYTE> first;
    std::vector<BYTE> second;
    EncodeClaimRequest(first, 1, 100);
    EncodeWriteRequest(second, 2, std::vector<BYTE>(5000, 0x55));  // beyond the first buffer
    std::vector<BYTE> both = first;
    both.insert(both.end(), second.begin(), second.end());
    Send(std::vector<BYTE>(both.begin(), both.begin() + 3));
    Send(std::vector<BYTE>(both.begin() + 3, both.end() - 1));
    Send(std::vector<BYTE>(both.end() - 1, both.end()));

    FrameHeader header;
    std::span<const BYTE> body;
    ASSERT_EQ(Read(header, body), FrameReader::Status::kFrame);
    EXPECT_EQ(header.procedure, kPortClaim);
    Request request;
    ASSERT_TRUE(DecodeRequest(header.procedure, body, request));
    EXPECT_EQ(request.claim.timeoutMs, 100);

    ASSERT_EQ(Read(header, body), FrameReader::Status::kFrame);
    ASSERT_TRUE(DecodeRequest(header.procedure, body, request));
    EXPECT_EQ(request.write.data.size(), 5000u);

    CloseWriter();
    EXPECT_EQ(Read(header, body), FrameReader::Status::kClosed);
}

TEST_F(SocketPair, AFrameCutShortIsMalformed) {
    std::vector<BYTE> frame;
    EncodeReadRequest(frame, 3, 1024);
    frame.pop_back();
    Send(frame);
    CloseWriter();
    FrameHeader header;
    std::span<const BYTE> body;
    EXPECT_EQ(Read(header, body), FrameReader::Status::kMalformed);
}

TEST_F(SocketPair, AnOversizedHeaderIsRefusedWithoutWaitingForItsBody) {
    // Only the header is sent: the reader must not wait for 4 GiB.
    Send({0xFF, 0xFF, 0xFF, 0xFF, kPortWrite, 0, 1, 0});
    FrameHeader header;
    std::span<const BYTE> body;
    EXPECT_EQ(Read(header, body), FrameReader::Status::kMalformed);
}

TEST(LmSocket, ListenConnectAndStaleSocketFiles) {
    char folder[] = "/tmp/lm-socket-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/tvqtllm";

    DWORD error = 0;
    EXPECT_EQ(ConnectToMonitor(path, error), -1);
    EXPECT_EQ(error, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(SomeoneListens(path));

    const int first = ListenAt(path);
    ASSERT_GE(first, 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(SomeoneListens(path));
    ::close(first);  // leaves a stale socket file behind
    EXPECT_FALSE(SomeoneListens(path));

    const int second = ListenAt(path);
    ASSERT_GE(second, 0);
    const int client = ConnectToMonitor(path, error);
    ASSERT_GE(client, 0);
    const int served = ::accept(second, nullptr, nullptr);
    ASSERT_GE(served, 0);
    PeerCredentials peer;
    ASSERT_TRUE(GetPeerCredentials(served, peer));
    EXPECT_EQ(peer.pid, ::getpid());
    EXPECT_EQ(peer.uid, ::getuid());

    ::close(served);
    ::close(client);
    ::close(second);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

TEST(LmSocket, OnlyTheSameUserOrRootMayConnect) {
    EXPECT_TRUE(PeerAllowed(1000, 1000));
    EXPECT_TRUE(PeerAllowed(0, 1000));
    EXPECT_FALSE(PeerAllowed(1001, 1000));
    EXPECT_FALSE(PeerAllowed(1000, 0));
}

}  // namespace
}  // namespace qtl::lm
