/*
 * Checks how frames travel over Unix sockets and who may be at the other end. The first tests feed
 * a FrameReader through a connected socket pair, in pieces, cut short or with an impossible
 * length. The later ones use socket files in temporary folders to check listening, connecting, the
 * identity of the peer and the refusal of folders that others can change.
 */
#include "qtl/lm_transport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qtl::lm {
namespace {

// Index 0 is the reading end and index 1 the writing end. Both live in the test's one thread, so
// what is sent before a Read must fit in the socket's buffer.
class SocketPair : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
    void TearDown() override {
        CloseWriter();
        ::close(fds_[0]);
    }
    void Send(const std::vector<BYTE>& bytes) { ASSERT_TRUE(SendAll(fds_[1], bytes)); }
    // Setting the descriptor to -1 lets a test close the writer early and TearDown call this again
    // without closing a number that may have been reused.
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
    // One reader serves the whole test because bytes received beyond the current frame must be
    // kept for the next Read.
    FrameReader reader_;
};

TEST_F(SocketPair, FramesSentTogetherOrInPiecesAreReadOneByOne) {
    std::vector<BYTE> first;
    std::vector<BYTE> second;
    EncodeClaimRequest(first, 1, 100);
    EncodeWriteRequest(second, 2, std::vector<BYTE>(5000, 0x55));  // beyond the first buffer
    std::vector<BYTE> both = first;
    both.insert(both.end(), second.begin(), second.end());
    // The first 3 bytes split the 8-byte header. The next piece ends the first frame and carries
    // nearly all of the second, and the last piece is a single byte. The reader must join and
    // separate them correctly.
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
    // Read before the next Read call, as the data may be a view into the reader's buffer.
    EXPECT_EQ(request.write.data.size(), 5000u);

    // An end between two frames is a normal close, unlike an end within a frame.
    CloseWriter();
    EXPECT_EQ(Read(header, body), FrameReader::Status::kClosed);
}

TEST_F(SocketPair, AFrameCutShortIsMalformed) {
    std::vector<BYTE> frame;
    EncodeReadRequest(frame, 3, 1024);
    // The header still announces the full body, so the close comes one byte too early.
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
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char folder[] = "/tmp/lm-socket-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/tvqtllm";

    DWORD error = 0;
    // No socket file exists yet; the error is the one for a server that is not running.
    EXPECT_EQ(ConnectToMonitor(path, error), -1);
    EXPECT_EQ(error, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(SomeoneListens(path));

    const int first = ListenAt(path);
    ASSERT_GE(first, 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Just the owner may read or write the socket, so other ordinary users cannot connect.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(SomeoneListens(path));
    ::close(first);  // leaves a stale socket file behind
    EXPECT_FALSE(SomeoneListens(path));

    // The old file still occupies the name and a plain bind would fail on it, so ListenAt has to
    // clear it away.
    const int second = ListenAt(path);
    ASSERT_GE(second, 0);
    const int client = ConnectToMonitor(path, error);
    ASSERT_GE(client, 0);
    // The client is already queued, so accept does not block this single thread.
    const int served = ::accept(second, nullptr, nullptr);
    ASSERT_GE(served, 0);
    PeerCredentials peer;
    ASSERT_TRUE(GetPeerCredentials(served, peer));
    // Both ends belong to this process, hence its own ids.
    EXPECT_EQ(peer.pid, ::getpid());
    EXPECT_EQ(peer.uid, ::getuid());

    ::close(served);
    ::close(client);
    ::close(second);
    ::unlink(path.c_str());
    ::rmdir(folder);
}

TEST(LmSocket, OnlyTheSameUserOrRootMayConnect) {
    // The first argument is the peer's uid and the second our own. Root may connect to a user's
    // monitor, but a user may not connect to root's.
    EXPECT_TRUE(PeerAllowed(1000, 1000));
    EXPECT_TRUE(PeerAllowed(0, 1000));
    EXPECT_FALSE(PeerAllowed(1001, 1000));
    EXPECT_FALSE(PeerAllowed(1000, 0));
}

// A socket in a folder that others may write to, or reached through a link,
// could have been planted by another user: the client sends nothing there.
TEST(LmSocket, ASocketInAFolderOthersControlIsNotTrusted) {
    char base[] = "/tmp/lm-trust-XXXXXX";
    ASSERT_NE(::mkdtemp(base), nullptr);
    const std::string open = std::string(base) + "/open";
    const std::string link = std::string(base) + "/link";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::symlink(open.c_str(), link.c_str()), 0);
    const int listener = ListenAt(open + "/tvqtllm");
    ASSERT_GE(listener, 0);

    DWORD error = 0;
    std::string why;
    // Connecting works while the folder is private, so the refusals below come from the changed
    // mode or the link. This connection is then accepted and closed to leave the queue empty for
    // the poll.
    const int trusted = ConnectToMonitor(open + "/tvqtllm", error, &why);
    ASSERT_GE(trusted, 0) << why;
    ::close(trusted);
    ::close(::accept(listener, nullptr, nullptr));

    struct Case {
        const char* name;
        std::string socket;
        mode_t folderMode;
        const char* said;
    };
    // 0770 adds write permission for the group and 0757 for others. The link row goes back to
    // 0700, so the link is the one reason left.
    const Case cases[] = {
        {"group may write", open + "/tvqtllm", 0770, "may be written by other users"},
        {"others may write", open + "/tvqtllm", 0757, "may be written by other users"},
        {"folder is a link", link + "/tvqtllm", 0700, "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set with chmod because the umask would limit a mode given to mkdir.
        ASSERT_EQ(::chmod(open.c_str(), c.folderMode), 0);
        why.clear();
        EXPECT_EQ(ConnectToMonitor(c.socket, error, &why), -1);
        EXPECT_EQ(error, ERROR_ACCESS_DENIED);
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
        EXPECT_NE(why.find("uid " + std::to_string(::getuid())), std::string::npos) << why;
        // The check without connecting must give the same explanation as the refused connection.
        EXPECT_EQ(MonitorEndpointProblem(c.socket), why);
        // Nothing reached the listener: no connection is waiting.
        pollfd waiting{listener, POLLIN, 0};
        // A timeout of 0 looks once without waiting.
        EXPECT_EQ(::poll(&waiting, 1, 0), 0);
    }
    ::close(listener);
    ::unlink((open + "/tvqtllm").c_str());
    ::unlink(link.c_str());
    ::rmdir(open.c_str());
    ::rmdir(base);
}

}  // namespace
}  // namespace qtl::lm
