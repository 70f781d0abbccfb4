/*
 * Checks an owner of file descriptors with real ones, opened on /dev/null or as a pipe. The tests
 * keep the plain number beside the owner and ask the kernel about it after the owner has gone,
 * moved, released or reset. The kernel hands out the lowest free number, so each check for a
 * closed descriptor has to come before anything else is opened.
 */
#include "ozu/fs/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace ozu::filesystem {
namespace {

bool IsOpenDescriptor(int descriptor) {
    // F_GETFD changes nothing and fails with EBADF when the number is not open.
    return ::fcntl(descriptor, F_GETFD) != -1;
}

int OpenNull() {
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    return descriptor;
}

TEST(UniqueFdTest, ClosesWhatItHoldsOnceWhenItGoes) {
    const int descriptor = OpenNull();
    {
        const UniqueFd owner(descriptor);
        EXPECT_TRUE(owner.IsOpen());
        EXPECT_EQ(owner.Get(), descriptor);
    }
    EXPECT_FALSE(IsOpenDescriptor(descriptor));

    // A failed open makes an owner of nothing, which closes nothing.
    const UniqueFd failed(-1);
    EXPECT_FALSE(failed.IsOpen());
    EXPECT_EQ(UniqueFd().Get(), -1);
}

TEST(UniqueFdTest, MovingPassesTheDescriptorOnAndClosesTheOneMovedOver) {
    const int first = OpenNull();
    const int second = OpenNull();
    UniqueFd a(first);
    UniqueFd b(std::move(a));
    // The source is read after the move on purpose: it must be empty, or two owners would close
    // the same number.
    EXPECT_FALSE(a.IsOpen());
    EXPECT_EQ(b.Get(), first);

    UniqueFd c(second);
    c = std::move(b);
    // The descriptor held before the assignment is closed by it and does not leak.
    EXPECT_FALSE(IsOpenDescriptor(second));
    EXPECT_EQ(c.Get(), first);
    EXPECT_FALSE(b.IsOpen());

    UniqueFd& same = c;
    // Moving an owner onto itself must neither close the descriptor nor lose it.
    c = std::move(same);
    EXPECT_EQ(c.Get(), first);
    EXPECT_TRUE(IsOpenDescriptor(first));
}

TEST(UniqueFdTest, ReleaseHandsOverAndResetReplaces) {
    const int kept = OpenNull();
    {
        UniqueFd owner(kept);
        // Release gives up the descriptor without closing it, so the caller has to close it;
        // below, a second owner takes that over.
        EXPECT_EQ(owner.Release(), kept);
        EXPECT_FALSE(owner.IsOpen());
    }
    EXPECT_TRUE(IsOpenDescriptor(kept));

    // Opened while the old descriptor is still open, so the two numbers differ.
    const int next = OpenNull();
    UniqueFd owner(kept);
    owner.Reset(next);
    EXPECT_FALSE(IsOpenDescriptor(kept));
    EXPECT_EQ(owner.Get(), next);
    // Given what it already holds, it keeps it open.
    owner.Reset(next);
    EXPECT_TRUE(IsOpenDescriptor(next));
    owner.Reset();
    EXPECT_FALSE(IsOpenDescriptor(next));
    EXPECT_FALSE(owner.IsOpen());
}

TEST(UniqueFdTest, ClosingBehindAFailureKeepsItsErrno) {
    UniqueFd owner(OpenNull());
    // Set after the open, so the close is the one call whose effect on errno is measured.
    errno = ENOSPC;
    owner.Reset();
    EXPECT_EQ(errno, ENOSPC);

    errno = EACCES;
    { const UniqueFd going(OpenNull()); }
    EXPECT_EQ(errno, EACCES);
}

TEST(UniqueFdTest, CloseReportsWhatCloseSaid) {
    UniqueFd owner(OpenNull());
    const int descriptor = owner.Get();
    EXPECT_EQ(owner.Close(), 0);
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_FALSE(IsOpenDescriptor(descriptor));

    errno = 0;
    // With nothing left to close, a second call reports what close(-1) would: -1 and EBADF.
    EXPECT_EQ(owner.Close(), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(UniqueFdTest, PipeEndsAreOwnedTogether) {
    // The numbers are copied out because the owners are gone when they are checked.
    int read = -1;
    int write = -1;
    {
        PipeEnds ends;
        ASSERT_EQ(OpenPipe(ends, O_CLOEXEC), 0);
        read = ends.read.Get();
        write = ends.write.Get();
        // One byte fits into the pipe's buffer, so the write returns before anyone reads.
        ASSERT_EQ(::write(write, "x", 1), 1);
        char byte = 0;
        ASSERT_EQ(::read(read, &byte, 1), 1);
        EXPECT_EQ(byte, 'x');
        EXPECT_NE(::fcntl(read, F_GETFD) & FD_CLOEXEC, 0);
    }
    EXPECT_FALSE(IsOpenDescriptor(read));
    EXPECT_FALSE(IsOpenDescriptor(write));

    PipeEnds refused;
    errno = 0;
    // A value of -1 sets flag bits the kernel does not accept, so no pipe is made and both ends
    // must stay empty.
    EXPECT_EQ(OpenPipe(refused, -1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(refused.read.IsOpen());
    EXPECT_FALSE(refused.write.IsOpen());
}

}  // namespace
}  // namespace ozu::filesystem
