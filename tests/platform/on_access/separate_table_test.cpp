#include "platform/on_access/separate_table.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace platform::on_access {
namespace {

class SeparateTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/var/tmp/separate_table_test.XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        m_path = name;
        m_file = UniqueFd(fd);
        ASSERT_EQ(::write(fd, "data", 4), 4);
    }
    void TearDown() override { ::unlink(m_path.c_str()); }

    // Whether another process sees a write lock of this one on the file.
    bool LockedFromOutside() const {
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(m_path.c_str(), O_RDWR);
            struct flock probe {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    void Lock() const {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(m_file.Get(), F_SETLK, &lock), 0);
        ASSERT_TRUE(LockedFromOutside());
    }

    std::string m_path;
    UniqueFd m_file;
};

TEST_F(SeparateTableTest, DescriptorsClosedInTheTableLeaveTheProcesssLocksAlone) {
    Lock();
    SeparateTable table;
    std::atomic<int> closed{0};
    ASSERT_EQ(table.Start(3, {},
                          [&] {
                              const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
                              if (fd >= 0 && ::close(fd) == 0) {
                                  ++closed;
                              }
                          }),
              ozu::sOk);
    table.Join();
    EXPECT_EQ(closed.load(), 3);
    EXPECT_TRUE(LockedFromOutside());

    // What the fault would be: the same open and close in the process's own table.
    ::close(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(LockedFromOutside());
}

TEST_F(SeparateTableTest, TheTableHoldsOnlyTheKeptDescriptors) {
    const int kept = m_file.Get();
    UniqueFd other(::dup(kept));
    std::atomic<bool> keptOpen{false}, otherOpen{true};
    SeparateTable table;
    ASSERT_EQ(table.Start(1, {kept},
                          [&] {
                              keptOpen = ::fcntl(kept, F_GETFD) >= 0;
                              otherOpen = ::fcntl(other.Get(), F_GETFD) >= 0;
                          }),
              ozu::sOk);
    table.Join();
    EXPECT_TRUE(keptOpen.load());
    EXPECT_FALSE(otherOpen.load());
    EXPECT_GE(::fcntl(other.Get(), F_GETFD), 0) << "the process's own copy stays";
}

TEST_F(SeparateTableTest, AChannelPassesRecordsWithTheirDescriptorsUpToItsCapacity) {
    DescriptorChannel channel;
    ASSERT_EQ(channel.Open(sizeof(int), 2), ozu::sOk);
    Lock();
    SeparateTable table;
    std::atomic<int> sent{0};
    ASSERT_EQ(table.Start(1, {channel.SendingEnd()},
                          [&] {
                              for (int i = 0; i < 64; ++i) {
                                  const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
                                  if (channel.Send(&i, fd)) {
                                      ++sent;
                                  }
                                  ::close(fd);
                              }
                          }),
              ozu::sOk);
    table.Join();
    EXPECT_TRUE(LockedFromOutside());
    EXPECT_GE(sent.load(), 1);
    EXPECT_LT(sent.load(), 64) << "a full channel refuses at once";

    int record = -1;
    UniqueFd received;
    ASSERT_EQ(channel.Receive(&record, received, false), 1);
    EXPECT_EQ(record, 0);
    char data[4] = {};
    EXPECT_EQ(::pread(received.Get(), data, sizeof data, 0), 4);
    for (int got = 1; got == 1;) {
        got = channel.Receive(&record, received, false);
    }
    channel.Close();
    EXPECT_EQ(channel.Receive(&record, received, true), -1);
}

}  // namespace
}  // namespace platform::on_access
