/*
 * Exercises UUCP-style lock files and the search for the process that holds a device node. Each
 * test gets its own scratch folder, which QTL_LOCK_DIR makes the lock folder, and a plain file
 * there that plays the device node. Lock contents are written by hand, using the pid of a live
 * child process or of one already reaped, and are then read, acquired or released through the
 * library. The environment variable is process-wide, so it has to be set before any lock path is
 * worked out, and it is unset before the folder is deleted.
 */
#include "qtl/port_lock.h"
#include "qtl/testing/node_holder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace qtl::portlock;

namespace {

using qtl::testing::NodeHolder;

// A gone process: a child that has ended and been reaped.
pid_t DeadPid() {
    const pid_t pid = ::fork();
    // The child leaves by _exit so that it runs no exit handlers and flushes no output buffers
    // copied from the parent.
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    // Reaping matters: an ended child that was not waited for stays a zombie, and its pid would
    // still count as existing for kill(pid, 0).
    return pid;
}

class PortLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp fills in the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qtl-port-lock-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("QTL_LOCK_DIR", dir_.c_str(), 1);
        node_ = dir_ + "/node";
        std::ofstream(node_) << "";
    }
    void TearDown() override {
        ::unsetenv("QTL_LOCK_DIR");
        fs::remove_all(dir_);
    }
    // Puts raw bytes in the lock file without going through the library. By default the file is
    // dated one minute back; pass old = false to keep the current time, which matters for an empty
    // file: old it reads as kGarbage, new as kFresh.
    void WriteLock(const std::string& content, bool old = true) {
        std::ofstream(LockFilePath(node_), std::ios::binary) << content;
        if (old) {
            // Older than the "just being made" window.
            const auto when = fs::file_time_type::clock::now() - std::chrono::minutes(1);
            fs::last_write_time(LockFilePath(node_), when);
        }
    }
    std::string LockText() {
        std::ifstream in(LockFilePath(node_));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir_;
    std::string node_;
};

TEST_F(PortLockTest, NamesNodesBelowDevWithUnderscores) {
    EXPECT_EQ(NodeLockName("/dev/ttyS0"), "ttyS0");
    EXPECT_EQ(NodeLockName("/dev/null"), "null");
    EXPECT_EQ(NodeLockName(node_), "node");
    // A link is followed to the node it leads to.
    const std::string link = dir_ + "/by-id-link";
    // The lock is named after the link's target, so two names for one device share one lock file:
    // by-id-link leads to LCK..null, not LCK..by-id-link.
    fs::create_symlink("/dev/null", link);
    EXPECT_EQ(LockFilePath(link), dir_ + "/LCK..null");
}

TEST_F(PortLockTest, ReadsTheStatesOfLockFiles) {
    NodeHolder live(NodeHolder::Hold::kNothing, node_);
    const pid_t dead = DeadPid();
    // The binary form is the pid as four raw bytes in host order, so it must be told apart from
    // decimal text.
    std::int32_t binaryLive = live.pid();
    const std::string binary(reinterpret_cast<const char*>(&binaryLive), sizeof binaryLive);
    struct Case {
        std::string content;
        bool old;
        LockState state;
        pid_t pid;
    };
    // Text must be a whole positive number that fits: 12ab has trailing letters, -5 is negative,
    // and 99999999999 is beyond 32 bits. For these the pid is reported as 0, while a stale lock
    // still reports the dead pid.
    const Case cases[] = {
        {std::to_string(live.pid()), true, LockState::kLive, live.pid()},
        {"     " + std::to_string(live.pid()) + "\n", true, LockState::kLive, live.pid()},
        {binary, true, LockState::kLive, live.pid()},
        {std::to_string(dead) + "\n", true, LockState::kStale, dead},
        {"garbage\n", true, LockState::kGarbage, 0},
        {"12ab\n", true, LockState::kGarbage, 0},
        {"-5\n", true, LockState::kGarbage, 0},
        {"99999999999\n", true, LockState::kGarbage, 0},
        {"", true, LockState::kGarbage, 0},
        {"", false, LockState::kFresh, 0},
    };
    // This has to come before the loop, since the first WriteLock creates the file.
    EXPECT_EQ(ReadLockFile(LockFilePath(node_)).state, LockState::kNone);
    for (const Case& c : cases) {
        WriteLock(c.content, c.old);
        const LockFileInfo info = ReadLockFile(LockFilePath(node_));
        EXPECT_EQ(info.state, c.state) << "content \"" << c.content << "\"";
        EXPECT_EQ(info.pid, c.pid) << "content \"" << c.content << "\"";
    }
}

TEST_F(PortLockTest, ALiveLockOfAnotherProcessIsHonoured) {
    NodeHolder live(NodeHolder::Hold::kNothing, node_);
    WriteLock(std::to_string(live.pid()) + "\n");
    UucpLock lock;
    const UucpLockResult result = AcquireUucpLock(node_, lock);
    EXPECT_EQ(result.result, ERROR_SHARING_VIOLATION);
    ASSERT_TRUE(result.holder.has_value());
    EXPECT_EQ(result.holder->pid, live.pid());
    EXPECT_FALSE(result.holder->program.empty());
    EXPECT_FALSE(lock.held());
    // A refused attempt must leave the other process's lock file byte for byte as it was.
    EXPECT_EQ(LockText(), std::to_string(live.pid()) + "\n");
}

TEST_F(PortLockTest, StaleAndGarbageLocksAreReplacedAndSaidSo) {
    const std::string stale = std::to_string(DeadPid()) + "\n";
    for (const std::string& content : {stale, std::string("not a pid")}) {
        WriteLock(content);
        UucpLock lock;
        const UucpLockResult result = AcquireUucpLock(node_, lock);
        EXPECT_EQ(result.result, ERROR_SUCCESS) << content;
        EXPECT_TRUE(lock.held());
        // Replacing a leftover lock is a success, but the note has to name the file that was
        // replaced.
        EXPECT_NE(result.note.find(LockFilePath(node_)), std::string::npos) << result.note;
        char expected[16];
        // The pid is right-aligned in ten columns with a newline, eleven characters in all: pid
        // 1234 gives six spaces, then 1234.
        std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
        EXPECT_EQ(LockText(), expected);
        lock.Release();
        EXPECT_FALSE(fs::exists(LockFilePath(node_)));
    }
}

TEST_F(PortLockTest, ReleaseLeavesALockThatIsNoLongerOurs) {
    UucpLock lock;
    ASSERT_EQ(AcquireUucpLock(node_, lock).result, ERROR_SUCCESS);
    NodeHolder other(NodeHolder::Hold::kNothing, node_);
    // Overwrites our lock while we still believe we hold it, so Release has to look at the pid in
    // the file before it deletes anything.
    WriteLock(std::to_string(other.pid()) + "\n");
    lock.Release();
    EXPECT_EQ(LockText(), std::to_string(other.pid()) + "\n");
}

TEST_F(PortLockTest, WithoutAWritableLockFolderNothingIsTaken) {
    ::setenv("QTL_LOCK_DIR", (dir_ + "/missing").c_str(), 1);
    UucpLock lock;
    EXPECT_EQ(AcquireUucpLock(node_, lock).result, ERROR_SUCCESS);
    // A missing lock folder does not block use of the port: the call succeeds, so callers must ask
    // held() to learn whether a lock file exists.
    EXPECT_FALSE(lock.held());
}

TEST_F(PortLockTest, FindsTheHolderByLockFileFlockOrOpenFile) {
    EXPECT_FALSE(FindHolder(node_).has_value());
    {
        NodeHolder child(NodeHolder::Hold::kNothing, node_);
        WriteLock(std::to_string(child.pid()) + "\n");
        const auto holder = FindHolder(node_);
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->pid, child.pid());
        EXPECT_EQ(holder->how, "lock file");
        // The second argument is a pid to leave out of the search, so a process can ask for
        // holders other than itself.
        EXPECT_FALSE(FindHolder(node_, child.pid()).has_value());
        // Without this removal the leftover lock file could influence the flock and open cases
        // below.
        fs::remove(LockFilePath(node_));
    }
    for (const auto hold : {NodeHolder::Hold::kFlock, NodeHolder::Hold::kOpen}) {
        NodeHolder child(hold, node_);
        const auto holder = FindHolder(node_);
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(holder->pid, child.pid());
        EXPECT_EQ(holder->how, hold == NodeHolder::Hold::kFlock ? "flock" : "open");
        EXPECT_EQ(DescribeHolder(*holder),
                  holder->program + " (pid " + std::to_string(child.pid()) + ")");
    }
    // With no program name the description falls back to the bare pid, without brackets.
    EXPECT_EQ(DescribeHolder(Holder{42, "", "open"}), "pid 42");
}

}  // namespace
