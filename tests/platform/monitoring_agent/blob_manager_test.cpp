#include "platform/monitoring_agent/blob_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "qel_common/events/event_interfaces.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::types::EventName;
using qel::types::Initiator;

class FakePublisher final : public vorn_test::StackObject<qel::INonRemoteEventPublisher> {
public:
    result_t Publish(qel::Event&& event) override {
        std::lock_guard lock(m_mutex);
        events.push_back(std::move(event));
        return answer;
    }

    std::vector<qel::Event> events;
    result_t answer = ozu::sOk;

private:
    std::mutex m_mutex;
};

class BlobManagerTest : public ::testing::Test {
protected:
    BlobManagerTest() {
        char pattern[] = "/tmp/mdr_blob_XXXXXX";
        m_scratch = ::mkdtemp(pattern);
        m_path = m_scratch + "/mdr/blob.bin";
        locator.Offer<qel::INonRemoteEventPublisher>(&publisher);
        EXPECT_EQ(CreateMdrBlobManager(&locator, manager.Ref(), m_path), ozu::sOk);
    }
    ~BlobManagerTest() override {
        manager.reset();
        fs::remove_all(m_scratch);
    }

    std::string Stored() const {
        std::ifstream file(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static unsigned Mode(const std::string& path) {
        struct stat status = {};
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    FakePublisher publisher;
    vorn_test::ComponentLocator locator;
    ozu::objptr_t<MdrBlobManager> manager;
    std::string m_scratch;
    std::string m_path;
};

const qel::InitiatorInfo kCarol{Initiator::User, qel::UserInfo{1234, u"carol"}};

ozu::types::const_blob_range_t Range(const std::string& bytes) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return {begin, begin + bytes.size()};
}

TEST_F(BlobManagerTest, AnInstalledBlobIsKeptRootOnlyAndAnnouncedWithItsInitiator) {
    const std::string first("blob\0one", 8);
    ASSERT_EQ(manager->InstallBlob(Range(first), kCarol), ozu::sOk);
    EXPECT_EQ(Stored(), first);
    EXPECT_EQ(Mode(m_path), 0600u);
    EXPECT_EQ(Mode(fs::path(m_path).parent_path()), 0700u);
    ASSERT_EQ(manager->InstallBlob(Range("two"), {Initiator::Product, {}}), ozu::sOk);
    EXPECT_EQ(Stored(), "two");

    ASSERT_EQ(publisher.events.size(), 2u);
    const qel::Event& loaded = publisher.events[0];
    EXPECT_EQ(loaded.type, EventName::MDRBlobLoaded);
    EXPECT_EQ(loaded.initiator, Initiator::User);
    ASSERT_TRUE(loaded.user.has_value());
    EXPECT_EQ(loaded.user->uid, 1234u);
    EXPECT_EQ(loaded.user->name, u"carol");
    EXPECT_EQ(publisher.events[1].initiator, Initiator::Product);
    EXPECT_FALSE(publisher.events[1].user.has_value());
}

TEST_F(BlobManagerTest, RemovingTheBlobIsAnnouncedAndRemovingNoneChangesNothing) {
    ASSERT_EQ(manager->InstallBlob(Range("blob"), kCarol), ozu::sOk);
    EXPECT_EQ(manager->UninstallBlob(kCarol), ozu::sOk);
    EXPECT_FALSE(fs::exists(m_path));
    EXPECT_EQ(manager->UninstallBlob(kCarol), ozu::sFalse);
    ASSERT_EQ(publisher.events.size(), 2u);
    EXPECT_EQ(publisher.events[1].type, EventName::MDRBlobRemoved);
    EXPECT_EQ(publisher.events[1].user->uid, 1234u);
}

TEST_F(BlobManagerTest, AnEmptyBlobIsRefusedAndTheInstalledOneStays) {
    ASSERT_EQ(manager->InstallBlob(Range("blob"), kCarol), ozu::sOk);
    EXPECT_EQ(manager->InstallBlob({}, kCarol), ozu::eInvalidArgument);
    EXPECT_EQ(Stored(), "blob");
    EXPECT_EQ(publisher.events.size(), 1u);
}

TEST_F(BlobManagerTest, ABlobThatCannotBeWrittenIsNotAnnounced) {
    std::ofstream(fs::path(m_path).parent_path()) << "a file where the folder should be";
    EXPECT_TRUE(OZU_FAILED(manager->InstallBlob(Range("blob"), kCarol)));
    EXPECT_TRUE(publisher.events.empty());
}

TEST_F(BlobManagerTest, AnEventThatCannotBePublishedLeavesTheChangeDoneAndIsTraced) {
    publisher.answer = ozu::eFail;
    EXPECT_EQ(manager->InstallBlob(Range("blob"), kCarol), ozu::sOk);
    EXPECT_EQ(Stored(), "blob");
    const auto lines = locator.tracer.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().text.find("Cannot publish the event of the monitoring agent's blob"),
              std::string::npos);
}

}  // namespace
}  // namespace platform
