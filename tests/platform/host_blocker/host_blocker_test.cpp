/*
 * Tests the host blocker against a list file that the tests write themselves. The fixture creates
 * a folder without a list, and a test places a text there, asks for the blocked hosts or releases
 * some through AllowHosts, and reads the file back. The released hosts are also checked as events
 * in the recording publisher. Failures must leave the file as it was, so the raw text matters as
 * much as the parsed hosts.
 */
#include "platform/host_blocker/host_blocker.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/fake_locator.h"
#include "tests/support/recording_publisher.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::host_blocker::IpAddress;

// An entry is an address, the block time, the unblock time and optionally a text that may contain
// blanks. The comment and the empty line are no entries, so this list has four hosts.
constexpr char kList[] =
    "# placed by the test\n"
    "10.0.0.1 1614834367 1614837967 encryption detected\n"
    "\n"
    "10.0.0.2 1614834367 1614837967\n"
    "192.168.5.9 1614834367 1614837967\n"
    "2001:db8::7 1614834367 1614837967 from afar\n";

IpAddress Network(const char* text) {
    const qel::tools::IpNetworkWithMask network = qel::tools::NetworkFromString(text);
    return {network.address, network.mask};
}

class HostBlockerTest : public ::testing::Test {
protected:
    HostBlockerTest() {
        locator.Offer<qel::INonRemoteEventPublisher>(&publisher);
        // Only the folder is made. The list itself stays absent, which the first test needs for
        // its first check.
        fs::create_directories(m_folder);
        EXPECT_EQ(CreateHostBlocker(&locator, m_path, m_blocker.Ref()), ozu::sOk);
    }
    ~HostBlockerTest() override { fs::remove_all(m_folder); }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is in the file before the blocker reads it.
    void Place(const char* text) { std::ofstream(m_path) << text; }
    std::string Read() {
        std::ostringstream text;
        text << std::ifstream(m_path).rdbuf();
        return text.str();
    }

    const fs::path m_folder = fs::temp_directory_path() / ("host_blocker." + std::to_string(getpid()));
    const std::string m_path = (m_folder / "blocked_hosts").string();
    vorn_test::RecordingPublisher publisher;
    vorn_test::FakeLocator locator;
    ozu::objptr_t<qel::host_blocker::IHostBlockerState> m_blocker;
    const qel::InitiatorInfo m_alice{qel::types::Initiator::User, qel::UserInfo{1000, u"alice"}};
};

TEST_F(HostBlockerTest, ThePlacedEntriesAreTheBlockedHosts) {
    qel::host_blocker::BlockedHostsList hosts;
    ASSERT_EQ(m_blocker->GetBlockedHosts(hosts), ozu::sOk);
    EXPECT_TRUE(hosts.empty()) << "no list, no blocked host";
    Place(kList);
    // The blocker was created before this file existed, so finding its entries shows that the list
    // is read again on the call.
    ASSERT_EQ(m_blocker->GetBlockedHosts(hosts), ozu::sOk);
    ASSERT_EQ(hosts.size(), 4u);
    EXPECT_EQ(hosts[0].host, (qel::tools::IpAddress{0x0A000001, 0, 4}));
    EXPECT_EQ(hosts[0].blockTime, 1614834367);
    EXPECT_EQ(hosts[0].unblockTime, 1614837967);
    EXPECT_EQ(hosts[0].text, ozu::types::string8_t("encryption detected"));
    EXPECT_EQ(hosts[3].host.family, 6u);
}

TEST_F(HostBlockerTest, ReleasingTakesOutEveryHostOfEachNetworkOrNothing) {
    const struct {
        const char* name;
        std::vector<const char*> networks;
        result_t result;
        std::size_t left;
    } cases[] = {
        {"a host not blocked", {"10.0.0.3"}, ozu::eNotFound, 4},
        {"one blocked, one not", {"10.0.0.1", "172.16.0.0/12"}, ozu::eNotFound, 4},
        {"a host of the other family", {"::ffff:10.0.0.1"}, ozu::eNotFound, 4},
        {"nothing", {}, ozu::sOk, 4},
        {"one host", {"10.0.0.2"}, ozu::sOk, 3},
        {"a network of two", {"10.0.0.0/8"}, ozu::sOk, 2},
        {"both families", {"192.168.0.0/16", "2001:db8::/32"}, ozu::sOk, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed afresh for each case, so no case starts from what an earlier one left.
        Place(kList);
        ozu::types::vector_t<IpAddress> networks;
        for (const char* text : c.networks) {
            networks.push_back(Network(text));
        }
        EXPECT_EQ(m_blocker->AllowHosts(networks, m_alice), c.result);
        qel::host_blocker::BlockedHostsList hosts;
        ASSERT_EQ(m_blocker->GetBlockedHosts(hosts), ozu::sOk);
        EXPECT_EQ(hosts.size(), c.left);
        if (OZU_FAILED(c.result) || c.networks.empty()) {
            EXPECT_EQ(Read(), kList) << "the list was rewritten";
        }
    }
    const auto events = publisher.Events();
    // One event for each released host: one, two and two from the last three cases. The failed and
    // empty requests publish none.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].type, qel::types::EventName::HostUnblocked);
    EXPECT_EQ(events[0].user->name, ozu::types::string16_t(u"alice"));
    ozu::types::string8_t host;
    ASSERT_EQ(events[0].GetAdditionalData(qel::types::AdditionalName::HostName, host), ozu::sOk);
    EXPECT_EQ(host, ozu::types::string8_t("10.0.0.2"));
    // The file is now what the last case left: two hosts were taken out, and the comment line is
    // still first.
    EXPECT_TRUE(Read().starts_with("# placed by the test\n")) << "the other lines stay as they were";
}

TEST_F(HostBlockerTest, AListThatIsNotOneIsAFailureNotAnEmptyList) {
    ozu::types::vector_t<IpAddress> networks;
    networks.push_back(Network("10.0.0.1"));
    // In turn: an octet above 255, a missing unblock time, a time that is no number, and a host
    // that is no address. One such line makes the whole list unreadable, and AllowHosts must not
    // rewrite it.
    for (const char* text : {"10.0.0.300 1 2\n", "10.0.0.1 1\n", "10.0.0.1 1 x\n", "host 1 2\n"}) {
        Place(text);
        qel::host_blocker::BlockedHostsList hosts;
        EXPECT_EQ(m_blocker->GetBlockedHosts(hosts), ozu::eSyntaxError) << text;
        EXPECT_EQ(m_blocker->AllowHosts(networks, m_alice), ozu::eSyntaxError) << text;
        EXPECT_EQ(Read(), text);
    }
    // An IPv4 address with an IPv6 mask. The file still holds the last broken text, so
    // eInvalidArgument instead of eSyntaxError shows that a bad request is reported ahead of a bad
    // list.
    IpAddress mixed = Network("10.0.0.1");
    mixed.mask.family = 6;
    networks[0] = mixed;
    EXPECT_EQ(m_blocker->AllowHosts(networks, m_alice), ozu::eInvalidArgument);
}

}  // namespace
}  // namespace platform
