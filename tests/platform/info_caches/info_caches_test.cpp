/*
 * Runs the info caches against real files in a fresh temporary folder. SetUp makes the folder and
 * then the caches, and a test writes files there, asks for them through Path() and compares the
 * answers with what it wrote. Both belong to one test, so nothing cached carries over to the next.
 */
#include "platform/info_caches/info_caches.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

class InfoCachesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/info_caches_test.XXXXXX";
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array
        // and is copied to m_folder afterwards.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_EQ(CreateInfoCaches(m_caches.Ref()), ozu::sOk);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    ozu::types::string8_t Path(const std::string& name) const {
        const std::string path = (m_folder / name).string();
        return ozu::types::string8_t(path.c_str());
    }

    fs::path m_folder;
    ozu::objptr_t<InfoCaches> m_caches;
};

TEST_F(InfoCachesTest, AFileIsDescribedByItselfNotByWhatItsLinkNames) {
    std::ofstream(m_folder / "file") << std::string(1000, 'x');
    fs::create_symlink(m_folder / "file", m_folder / "link");
    qel::FileInfo file, link;
    ASSERT_EQ(m_caches->GetFileInfo(Path("file"), file), ozu::sOk);
    EXPECT_EQ(file.size, 1000u);
    EXPECT_EQ(file.ownerId, ::geteuid());
    EXPECT_FALSE(file.ownerName.empty());
    ASSERT_EQ(m_caches->GetFileInfo(Path("link"), link), ozu::sOk);
    // A symbolic link's own size is the length of its target path; had the link been followed,
    // this would be 1000.
    EXPECT_EQ(link.size, (m_folder / "file").string().size());

    qel::UserInfo user;
    ASSERT_EQ(m_caches->GetFileUser(Path("file"), user), ozu::sOk);
    EXPECT_EQ(user.uid, file.ownerId);
    EXPECT_EQ(user.name, file.ownerName);
}

TEST_F(InfoCachesTest, ARemovedFileKeepsWhatWasLastReadOfItAndAnUnknownOneFails) {
    std::ofstream(m_folder / "file") << "12345";
    qel::FileInfo info;
    ASSERT_EQ(m_caches->GetFileInfo(Path("file"), info), ozu::sOk);
    fs::remove(m_folder / "file");
    // Emptied so that the 5 below must come from the second call.
    info = {};
    ASSERT_EQ(m_caches->GetFileInfo(Path("file"), info), ozu::sOk);
    EXPECT_EQ(info.size, 5u);
    EXPECT_TRUE(OZU_FAILED(m_caches->GetFileInfo(Path("never"), info)));
    qel::UserInfo user;
    EXPECT_TRUE(OZU_FAILED(m_caches->GetFileUser(Path("never"), user)));
}

}  // namespace
}  // namespace platform
