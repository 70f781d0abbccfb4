/*
 * Checks that the identity used for file access can be switched for a single thread and comes back
 * when the scope ends. The fixture, which needs root, prepares three files with different owners
 * and modes, and OpenError reports what the calling thread may do with them. ScopedFileIdentity
 * takes on a user's rights, while ServiceFileIdentity inside it returns to the service's own
 * rights for a while. Threads take the identity of the thread that starts them, so the moment at
 * which a helper thread is started decides what it may open.
 */
#include "qel_common/tools/file_identity/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <string>

#include "tests/support/temp_folder.h"

namespace qel::tools {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kGroup = 4242;  // a group no one of the test is in

// What the calling thread may do: 0 for an open that works, else its errno.
int OpenError(const std::string& path, int flags = O_RDONLY) {
    // The mode argument matters only when the flags contain O_CREAT.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

// A searchable folder of root's with a file of root's alone, one of nobody's and one of a group.
class FileIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            // A skip in SetUp also keeps the test body from running, so no test goes on without
            // its files.
            GTEST_SKIP() << "setting another thread identity needs root";
        }
        ::chmod(m_folder.Path().c_str(), 0755);
        // The folder has mode 0755, so other users can reach the files in it but cannot create or
        // remove any.
        m_rootOnly = m_folder.Write("root-only", "secret");
        m_owned = m_folder.Write("owned", "mine");
        m_grouped = m_folder.Write("grouped", "ours");
        ::chmod(m_rootOnly.c_str(), 0600);
        ::chmod(m_owned.c_str(), 0600);
        ::chmod(m_grouped.c_str(), 0640);
        ASSERT_EQ(::chown(m_owned.c_str(), kNobody, kNobody), 0);
        // The file stays root's with mode 0640, so membership in the group is the only way for
        // another user to read it.
        ASSERT_EQ(::chown(m_grouped.c_str(), 0, kGroup), 0);
    }

    vorn_test::TempFolder m_folder;
    std::string m_rootOnly, m_owned, m_grouped;
    const FileIdentity m_nobody{kNobody, kNobody, {}};
};

TEST_F(FileIdentityTest, TheThreadHasTheUsersRightsAndNoOtherThreadHas) {
    // Started before the scope: a thread keeps the identity it had.
    std::promise<void> asked;
    std::future<int> other = std::async(std::launch::async, [&] {
        asked.get_future().wait();
        return OpenError(m_rootOnly);
    });
    {
        ScopedFileIdentity user(m_nobody);
        ASSERT_EQ(user.Result(), ozu::sOk);
        EXPECT_EQ(ThreadFileIdentity(), m_nobody);
        EXPECT_EQ(OpenError(m_rootOnly), EACCES);
        EXPECT_EQ(OpenError(m_owned), 0);
        EXPECT_EQ(OpenError(m_grouped), EACCES);
        EXPECT_EQ(OpenError((m_folder / "new").string(), O_WRONLY | O_CREAT), EACCES);
        // Removing a file needs write permission on its folder, so even the owner of the file is
        // refused.
        EXPECT_EQ(::unlink(m_owned.c_str()), -1) << "removed from a folder the user may not write";
        // The waiting thread is released while this one still has the user's rights, so its
        // successful open proves that the switch did not reach it.
        asked.set_value();
        EXPECT_EQ(other.get(), 0);
    }
    EXPECT_EQ(ThreadFileIdentity().uid, 0u);
    EXPECT_EQ(OpenError(m_rootOnly), 0);
}

TEST_F(FileIdentityTest, SupplementaryGroupsAreTheIdentitysOwn) {
    // Same user and main group as m_nobody; the added group alone turns the refusal of the grouped
    // file into success.
    ScopedFileIdentity member(FileIdentity{kNobody, kNobody, {kGroup}});
    ASSERT_EQ(member.Result(), ozu::sOk);
    EXPECT_EQ(OpenError(m_grouped), 0);
    EXPECT_EQ(OpenError(m_rootOnly), EACCES);
}

TEST_F(FileIdentityTest, TheServiceIdentityHoldsForItsScopeAndForTheThreadsStartedInIt) {
    ScopedFileIdentity user(m_nobody);
    ASSERT_EQ(user.Result(), ozu::sOk);
    {
        ServiceFileIdentity service;
        EXPECT_EQ(OpenError(m_rootOnly), 0);
        // This thread starts while the service identity is in force and inherits it, although a
        // user's scope surrounds both.
        EXPECT_EQ(std::async(std::launch::async, [&] { return OpenError(m_rootOnly); }).get(), 0);
        {
            ServiceFileIdentity nested;  // nothing more to give back
            EXPECT_EQ(OpenError(m_rootOnly), 0);
        }
        // The end of the nested scope must not end the outer one, which still has the service's
        // rights.
        EXPECT_EQ(OpenError(m_rootOnly), 0);
    }
    // Leaving the service scope leads back to the user, not to the identity the test began with.
    EXPECT_EQ(ThreadFileIdentity(), m_nobody);
    EXPECT_EQ(OpenError(m_rootOnly), EACCES);
    EXPECT_EQ(std::async(std::launch::async, [&] { return OpenError(m_rootOnly); }).get(), EACCES)
        << "a thread started by the user's thread has the user's rights";
}

TEST_F(FileIdentityTest, WithoutAUsersScopeTheServiceIdentityChangesNothing) {
    const FileIdentity before = ThreadFileIdentity();
    ServiceFileIdentity service;
    EXPECT_EQ(ThreadFileIdentity(), before);
}

// Only looks up the user database and switches nothing, so it does without the fixture and its
// need for root.
TEST(UserFileIdentityTest, TheUserDatabaseGivesTheLoginGroups) {
    FileIdentity root;
    ASSERT_EQ(UserFileIdentity(0, root), ozu::sOk);
    EXPECT_EQ(root.uid, 0u);
    EXPECT_EQ(root.gid, 0u);
    // The main group has to be in the list of groups as well, not just in gid.
    EXPECT_NE(std::find(root.groups.begin(), root.groups.end(), 0u), root.groups.end());
    FileIdentity unknown;
    EXPECT_EQ(UserFileIdentity(4000000000u, unknown), ozu::eNotFound);
}

}  // namespace
}  // namespace qel::tools
