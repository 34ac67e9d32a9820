// Access verdicts from owner, group and mode, the advice a user reads, and
// the lock files that tell who holds a node.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qtl/devices/node_access.h"
#include "qtl/devices/node_lock.h"

namespace qtl::devices {
namespace {

// Plain numbers that are not looked up on the machine. The group must not be 0, for which
// JudgeAccess gives no hint.
constexpr gid_t kDialout = 20;
constexpr uid_t kUser = 1000;

// S_IFCHR makes ModeText begin with c. The group name is dialout whatever the gid, so the row with
// gid 0 shows that the number, not the name, suppresses the hint.
NodeOwnership Node(uid_t uid, gid_t gid, mode_t permissions) {
    return NodeOwnership{true, uid, gid, static_cast<mode_t>(S_IFCHR | permissions), "dialout"};
}

// The primary group 1000 matches none of the groups used for nodes and folders here, so membership
// depends on the groups argument alone.
UserIdentity User(uid_t uid, std::vector<gid_t> groups) {
    return UserIdentity{uid, 1000, std::move(groups), "tech"};
}

// The listed flag stands in for GroupListsUser, so no row depends on the accounts of the machine
// that runs the test.
TEST(JudgeAccess, FollowsTheClassTheKernelLooksAt) {
    struct Case {
        const char* what;
        NodeOwnership node;
        UserIdentity user;
        bool listed;
        bool mayOpen;
        std::string join;
        bool loginAgain;
    };
    // Two rows are easily misread. With 0640 the group lacks the write bit, so no group is
    // suggested. With 0460 the user owns the node and has only read; the group's read and write do
    // not count, and joining would change nothing.
    const Case cases[] = {
        {"member of the node's group", Node(0, kDialout, 0660), User(kUser, {kDialout}), true, true,
         "", false},
        {"not a member", Node(0, kDialout, 0660), User(kUser, {}), false, false, "dialout", false},
        {"joined after logging in", Node(0, kDialout, 0660), User(kUser, {}), true, false,
         "dialout", true},
        {"root opens everything", Node(0, kDialout, 0600), User(0, {}), false, true, "", false},
        {"group may only read", Node(0, kDialout, 0640), User(kUser, {}), false, false, "", false},
        {"the group of root is no hint", Node(0, 0, 0660), User(kUser, {}), false, false, "",
         false},
        {"open to all", Node(0, kDialout, 0666), User(kUser, {}), false, true, "", false},
        {"owner without write right, group with", Node(kUser, kDialout, 0460),
         User(kUser, {kDialout}), true, false, "", false},
        {"unknown node", NodeOwnership{}, User(kUser, {}), false, false, "", false},
    };
    for (const Case& c : cases) {
        const AccessVerdict verdict = JudgeAccess(c.node, c.user, c.listed);
        EXPECT_EQ(verdict.mayOpen, c.mayOpen) << c.what;
        EXPECT_EQ(verdict.groupToJoin, c.join) << c.what;
        EXPECT_EQ(verdict.joinedButNotLoggedIn, c.loginAgain) << c.what;
    }
}

TEST(AccessDeniedAdvice, NamesNodeGroupModeAndTheFix) {
    const NodeOwnership node = Node(0, kDialout, 0660);
    EXPECT_EQ(AccessDeniedAdvice("/dev/ttyUSB0", node, JudgeAccess(node, User(kUser, {}), false)),
              "Access to /dev/ttyUSB0 is denied: it belongs to the group dialout (crw-rw----) "
              "and you are not a member of it. Fix: sudo usermod -aG dialout $USER, then log "
              "in again.");
    // Same node and user as above; only the listed flag differs, and it turns the fix from usermod
    // into a new login.
    EXPECT_EQ(AccessDeniedAdvice("/dev/ttyUSB0", node, JudgeAccess(node, User(kUser, {}), true)),
              "Access to /dev/ttyUSB0 is denied: it belongs to the group dialout (crw-rw----) "
              "and you joined that group after you logged in. Fix: log in again (or run newgrp "
              "dialout in this terminal).");
    // Mode 0600 gives the group nothing and its gid is 0, so the verdict names no group and the
    // text ends in the advice to ask an administrator.
    const NodeOwnership rootOnly{true, 0, 0, S_IFCHR | 0600, "root"};
    const std::string advice =
        AccessDeniedAdvice("/dev/usb/lp0", rootOnly, JudgeAccess(rootOnly, User(kUser, {}), false));
    EXPECT_NE(advice.find("group root (crw-------)"), std::string::npos) << advice;
    EXPECT_NE(advice.find("ask an administrator"), std::string::npos) << advice;
    EXPECT_EQ(advice.find('\n'), std::string::npos) << "one paragraph fits one log entry";
}

TEST(TableAccessAdvice, NamesTheGroupThatMayWriteTheTableAndTheFix) {
    constexpr gid_t kQtl = 123;
    // With 02775 the group may read and write while others may only read and search. A user
    // outside group 123 is therefore refused but gets qtl as the group to join.
    const NodeOwnership folder{true, 0, kQtl, S_IFDIR | 02775, "qtl"};
    struct Case {
        const char* what;
        UserIdentity user;
        bool listed;
        std::string expected;
    };
    const std::string start =
        "You may not write the printer table /etc/qtl/registry.reg: its folder /etc/qtl belongs "
        "to the group qtl (drwxrwxr-x)";
    const Case cases[] = {
        {"not a member", User(kUser, {}), false,
         start + ", whose members may write it, and you are not a member of it. Fix: sudo "
                 "usermod -aG qtl $USER, then log in again."},
        {"joined after logging in", User(kUser, {}), true,
         start + ", whose members may write it, and you joined that group after you logged in. "
                 "Fix: log in again (or run newgrp qtl in this terminal)."},
    };
    for (const Case& c : cases) {
        // This overload words only what it is handed, so /etc/qtl need not exist on the test
        // machine.
        EXPECT_EQ(TableAccessAdvice("/etc/qtl/registry.reg", "/etc/qtl", folder,
                                    JudgeAccess(folder, c.user, c.listed)),
                  c.expected)
            << c.what;
    }
    // A folder of root alone: no group helps, an administrator does.
    const NodeOwnership rootOnly{true, 0, 0, S_IFDIR | 0755, "root"};
    const std::string advice = TableAccessAdvice("/etc/qtl/registry.reg", "/etc/qtl", rootOnly,
                                                 JudgeAccess(rootOnly, User(kUser, {}), false));
    EXPECT_NE(advice.find("group root (drwxr-xr-x)"), std::string::npos) << advice;
    // The commands are built from the folder argument, so the user can paste them as they stand.
    EXPECT_NE(advice.find("chgrp qtl /etc/qtl; chmod 2775 /etc/qtl"), std::string::npos) << advice;
    EXPECT_EQ(advice.find('\n'), std::string::npos) << "one paragraph";
}

// Gives each test a real folder to hold lock files in place of /var/lock. The process id in its
// name keeps test programs that run at the same time apart, and TearDown removes it with its
// content.
class LockFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("qtl-lock-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    void Write(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of the statement, so the content is on file
        // before FindLockHolder reads it. Binary mode keeps the bytes as given.
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }
    std::filesystem::path folder_;
};

TEST_F(LockFiles, ALivingHolderCountsAStaleOneDoesNot) {
    EXPECT_EQ(LockFilePath("/dev/ttyUSB0", "/var/lock"), "/var/lock/LCK..ttyUSB0");
    // The slash inside usb/lp0 becomes an underscore, as a file name cannot hold one.
    EXPECT_EQ(LockFilePath("/dev/usb/lp0", "/var/lock"), "/var/lock/LCK..usb_lp0");

    char text[16];
    // Ten columns, the newline and the closing null take 12 of the 16 bytes. The test's own
    // process id is used because that process is certain to be alive during the check.
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
    Write("LCK..ttyUSB0", text);
    const auto holder = FindLockHolder("/dev/ttyUSB0", folder_.string());
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->pid, ::getpid());
    EXPECT_FALSE(holder->program.empty());

    // The binary form of older programs.
    const std::int32_t pid = ::getpid();
    // The length is passed explicitly because the raw id may contain zero bytes, which would end a
    // C string early: 1234 is D2 04 00 00 on a little-endian machine.
    Write("LCK..ttyS0", std::string(reinterpret_cast<const char*>(&pid), sizeof pid));
    EXPECT_TRUE(FindLockHolder("/dev/ttyS0", folder_.string()).has_value());

    // A process id that cannot be alive (above the kernel's maximum), and
    // files that hold no process id at all.
    Write("LCK..ttyUSB1", "  99999999\n");
    Write("LCK..ttyUSB2", "garbage");
    Write("LCK..ttyUSB3", "");
    // No file was written for ttyUSB4, so the loop also covers a node without a lock file.
    for (const char* node : {"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB3", "/dev/ttyUSB4"}) {
        EXPECT_FALSE(FindLockHolder(node, folder_.string()).has_value()) << node;
    }
}

}  // namespace
}  // namespace qtl::devices
