// The host blocker commands against a fake service: the host words as they reach the host blocker,
// the availability check, and the answers turned into text and codes.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/host_blocker/allow_hosts.h"
#include "remote_actions/host_blocker/get_blocked_hosts.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;
using qel::host_blocker::BlockedHost;

// Tests the command that unblocks hosts and the one that lists blocked hosts. The fake blocker
// hands out a prepared list, records the networks of a call and answers both methods with one
// result code. The fixture's remote also has a task manager whose answer decides whether the
// commands go on. Unblocking parses its words first, so a bad word ends it before the remote is
// asked for anything; then comes the task check, then a single call to the blocker.
class FakeBlocker : public vorn_test::StackObject<qel::host_blocker::IHostBlockerState> {
public:
    result_t GetBlockedHosts(qel::host_blocker::BlockedHostsList& list) const override {
        list = hosts;
        return result;
    }
    result_t AllowHosts(const ozu::types::vector_t<qel::host_blocker::IpAddress>& networks,
                        const qel::InitiatorInfo& initiator) override {
        // Recorded whatever the result is, so an empty record proves that no call was made.
        allowed.push_back(networks);
        // The request is made in the name of a user, but without saying which one.
        EXPECT_EQ(initiator.initiator, qel::types::Initiator::User);
        EXPECT_FALSE(initiator.user.has_value());
        return result;
    }

    result_t result = ozu::sOk;
    qel::host_blocker::BlockedHostsList hosts;
    std::vector<ozu::types::vector_t<qel::host_blocker::IpAddress>> allowed;
};

class HostBlockerCommandsTest : public ::testing::Test {
protected:
    HostBlockerCommandsTest() { remote.Offer<qel::host_blocker::IHostBlockerState>(&blocker); }

    qel::CommandResult Allow(std::vector<std::string> words) {
        return AllowHosts::Create(&local, std::move(words))->Exec(&remote);
    }

    vorn_test::ComponentLocator local;
    qel::testing::FakeRemote remote;
    FakeBlocker blocker;
};

constexpr qel::tools::IpAddress V4(uint32_t value) {
    return {value, 0, 4};
}

TEST_F(HostBlockerCommandsTest, EveryWordBecomesOneNetworkOfOneCall) {
    const qel::CommandResult result = Allow({"10.0.0.0/8", "192.168.1.7", "fe80::1", "2001:db8::/32"});
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.code, ozu::sOk);
    // ASSERT, because the next line reads the first element. One call for four words means the
    // networks travel together.
    ASSERT_EQ(blocker.allowed.size(), 1u);
    const auto& sent = blocker.allowed[0];
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].address, V4(0x0A000000));
    // A prefix of 8 sets the top 8 of 32 bits, giving 0xFF000000.
    EXPECT_EQ(sent[0].mask, V4(0xFF000000));
    EXPECT_EQ(sent[1].address, V4(0xC0A80107));
    // A word without a prefix means a single host, so its mask has all 32 bits set; the IPv6
    // address below gets all 128.
    EXPECT_EQ(sent[1].mask, V4(0xFFFFFFFF));
    EXPECT_EQ(sent[2].address, (qel::tools::IpAddress{1, 0xFE80000000000000, 6}));
    EXPECT_EQ(sent[2].mask, (qel::tools::IpAddress{~uint64_t{0}, ~uint64_t{0}, 6}));
    // The 32 bits of this IPv6 prefix fill the upper half of the high word, and the low word stays
    // 0.
    EXPECT_EQ(sent[3].mask, (qel::tools::IpAddress{0, 0xFFFFFFFF00000000, 6}));
    EXPECT_EQ(remote.taskManager.infoRequests, std::vector<ozu::types::string16_t>{u"Encryption_Guard"});
}

TEST_F(HostBlockerCommandsTest, AWordThatIsNoNetworkIsRefusedBeforeAnythingIsSent) {
    // Refused in turn: bits set beyond the prefix, a prefix longer than the 32 or 128 bits of the
    // family, a leading zero in an octet, a host name, an option-like word and an empty word.
    for (const char* word : {"10.1.2.3/8", "10.0.0.0/33", "fe80::1/129", "001.2.3.4", "host", "-x", ""}) {
        SCOPED_TRACE(word);
        try {
            // The first word is valid, yet nothing is sent for it: one bad word refuses the whole
            // command.
            Allow({"10.0.0.0/8", word});
            ADD_FAILURE() << "accepted";
        } catch (const InvalidSyntaxException& e) {
            EXPECT_EQ(e.what(), "Invalid value '" + std::string(word) + "' for option --allow-hosts");
        }
    }
    EXPECT_TRUE(blocker.allowed.empty());
    EXPECT_EQ(remote.Fetches(), 0);
}

TEST_F(HostBlockerCommandsTest, TheAnswersOfTheHostBlocker) {
    // "Not found" does not raise an exception. It comes back as an empty text with the
    // command-failed code.
    blocker.result = ozu::eNotFound;
    const qel::CommandResult notBlocked = Allow({"10.0.0.1"});
    EXPECT_EQ(notBlocked.text, "");
    EXPECT_EQ(notBlocked.code, qel::sCommandFailed);

    // Other failures raise an exception that keeps the blocker's code; the two commands differ in
    // their text alone.
    for (const result_t answer : {ozu::eAccessDenied, ozu::eFail}) {
        blocker.result = answer;
        try {
            Allow({"10.0.0.1"});
            ADD_FAILURE() << "no exception for " << answer;
        } catch (const ActionInvalidResultException& e) {
            EXPECT_STREQ(e.what(), "Could not unblock untrusted hosts");
            EXPECT_EQ(e.Code(), answer);
        }
        try {
            GetBlockedHosts::Create(&local)->Exec(&remote);
            ADD_FAILURE() << "no exception for " << answer;
        } catch (const ActionInvalidResultException& e) {
            EXPECT_STREQ(e.what(), "Could not get blocked hosts");
            EXPECT_EQ(e.Code(), answer);
        }
    }
}

TEST_F(HostBlockerCommandsTest, TheListHasItsCountAndABlockAHost) {
    EXPECT_EQ(GetBlockedHosts::Create(&local)->Exec(&remote).text, "Hosts blocked: 0\n");

    blocker.hosts = {BlockedHost{V4(0x0A000001), 1700000000, 1700003600, "why"},
                     BlockedHost{V4(0x0A000002), 1700000000, 1700007200, ""}};
    const qel::CommandResult result = GetBlockedHosts::Create(&local)->Exec(&remote);
    std::ostringstream expected;
    expected << "Hosts blocked: 2\n";
    // The expected blocks come from the same printer that serves the commands' output, so this
    // test fixes the count line, the order and the separators, not the layout of a block. The
    // search for the second address below guards against blocks that print nothing.
    for (const BlockedHost& host : blocker.hosts) {
        qel::control::PrintBlockedHosts(expected, host) << '\n';
    }
    EXPECT_EQ(result.text, expected.str());
    EXPECT_NE(result.text.find("10.0.0.2"), std::string::npos);
    EXPECT_EQ(result.code, ozu::sOk);
}

// The check that the product has a host blocker at all: only "not supported" stops the commands.
TEST_F(HostBlockerCommandsTest, OnlyAnUnsupportedTaskStopsTheCommands) {
    // A task that is not found does not stop the command here, although the firewall's editing
    // commands refuse on the same code.
    remote.taskManager.infoResult = ozu::eNotFound;
    EXPECT_EQ(GetBlockedHosts::Create(&local)->Exec(&remote).code, ozu::sOk);

    remote.taskManager.infoResult = ozu::eNotSupported;
    for (const bool allow : {true, false}) {
        try {
            allow ? Allow({"10.0.0.1"}) : GetBlockedHosts::Create(&local)->Exec(&remote);
            ADD_FAILURE() << "went on";
        } catch (const UnsupportedProductFunctionException& e) {
            EXPECT_STREQ(e.what(), "Operation is not available in container environment");
        }
    }
    EXPECT_TRUE(blocker.allowed.empty());

    // The task check passes again, so the command gets as far as fetching the blocker's interface,
    // and that failure has its own exception and text.
    remote.Refuse<qel::host_blocker::IHostBlockerState>(ozu::eAccessDenied);
    remote.taskManager.infoResult = ozu::sOk;
    try {
        GetBlockedHosts::Create(&local)->Exec(&remote);
        ADD_FAILURE() << "went on";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription())
                      .find("Cannot get host_blocker::IHostBlockerState interface"),
                  std::string::npos);
    }
}

}  // namespace
