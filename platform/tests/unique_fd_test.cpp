// The one-owner descriptor: closes exactly what it owns, exactly once.
#include "qtl/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// A fresh descriptor to hand to an owner.
int OpenDescriptor() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesWhatItOwnsWhenItGoesAway) {
    const int fd = OpenDescriptor();
    {
        qtl::UniqueFd owner(fd);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), fd);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFd, EmptyOwnerOwnsNothing) {
    qtl::UniqueFd none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.get(), -1);
    qtl::UniqueFd failedOpen(-1);
    EXPECT_FALSE(failedOpen);
}

TEST(UniqueFd, ReleaseHandsOverWithoutClosing) {
    const int fd = OpenDescriptor();
    {
        qtl::UniqueFd owner(fd);
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(IsOpen(fd));
    ::close(fd);
}

TEST(UniqueFd, ResetClosesTheOldAndOwnsTheNew) {
    const int first = OpenDescriptor();
    const int second = OpenDescriptor();
    qtl::UniqueFd owner(first);
    owner.reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_TRUE(IsOpen(second));
    EXPECT_EQ(owner.get(), second);
    // Resetting to the descriptor already owned keeps it open.
    owner.reset(second);
    EXPECT_TRUE(IsOpen(second));
    owner.reset();
    EXPECT_FALSE(IsOpen(second));
    EXPECT_FALSE(owner);
}

TEST(UniqueFd, MovingPassesOwnershipAndClosesTheTargetsOld) {
    const int first = OpenDescriptor();
    const int second = OpenDescriptor();
    qtl::UniqueFd a(first);
    qtl::UniqueFd b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(b.get(), first);

    qtl::UniqueFd c(second);
    c = std::move(b);
    EXPECT_FALSE(IsOpen(second));
    EXPECT_TRUE(IsOpen(first));
    EXPECT_EQ(c.get(), first);
    EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move)
}

TEST(UniqueFd, ClosingKeepsTheCallersErrno) {
    // Closing an already closed descriptor fails with EBADF; the caller's
    // errno must still come through.
    const int fd = OpenDescriptor();
    ::close(fd);
    {
        qtl::UniqueFd stale(fd);
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);

    qtl::UniqueFd owner(OpenDescriptor());
    errno = EACCES;
    owner.reset();
    EXPECT_EQ(errno, EACCES);
}

TEST(UniqueFd, CloseNowGivesCloseResultAndLeavesNothingOwned) {
    const int fd = OpenDescriptor();
    qtl::UniqueFd owner(fd);
    EXPECT_EQ(owner.close(), 0);
    EXPECT_FALSE(owner);
    EXPECT_FALSE(IsOpen(fd));
    // Nothing owned: nothing to close, no failure.
    EXPECT_EQ(owner.close(), 0);
    // A stale descriptor: close's failure reaches the caller.
    qtl::UniqueFd stale(fd);
    EXPECT_EQ(stale.close(), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
