// The firewall's editing base and its zone commands against a fake task manager: what is read and
// written back, the refusals that write nothing, and the zones' entries compared as networks.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/firewall/firewall_add_zone.h"
#include "remote_actions/firewall/firewall_del_zone.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/remote_actions/firewall/firewall_task.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;
using qel::settings::FirewallSettings;
using Addresses = std::vector<std::u16string>;
using qel::testing::FirewallTaskManager;

// Runs the commands that add and delete zone addresses against a fake task manager. A command
// reads the firewall settings from the fake, changes the address list of one zone and writes the
// settings back, and the fake keeps them for the next command. Trusted shows the stored list, and
// Refusal expects an exception of a given type and an unchanged count of writes. The fake's
// infoResult and writeResult steer what reading and writing answer.
class FirewallZonesTest : public ::testing::Test {
protected:
    FirewallZonesTest() {
        EXPECT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(services.Locator()), ozu::sOk);
        tasks.settings = services.Hold(FirewallSettings{});
        remote.Offer<qel::IQelTaskManager>(&tasks);
    }

    void Add(const char* zone, const char* address) {
        FirewallAddZone::Create(&local, zone, address)->Exec(&remote);
    }
    // Without an index the entry is found by its network; with one, the entry at that index must
    // also fit the address, if an address is given.
    void Del(const char* zone, const char* address, ozu::optional_t<std::uint32_t> index = {}) {
        FirewallDelZone::Create(&local, zone, address, index)->Exec(&remote);
    }

    Addresses Trusted() const {
        const auto& list = tasks.Firewall().networkZonesTrusted.address;
        return Addresses(list.begin(), list.end());
    }

    // The refusal's text; nothing is written.
    template <class Exception, class Run>
    std::string Refusal(Run run) {
        const int writes = tasks.writes;
        try {
            run();
            // Records the failure without leaving, so the function goes on to return an empty
            // text. An exception of another type is not caught here and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(tasks.writes, writes) << e.what();
            return e.what();
        }
        return {};
    }

    qel::testing::SettingsServices services;
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    FirewallTaskManager tasks;
};

TEST_F(FirewallZonesTest, AddressesAreAddedAsTypedOncePerNetwork) {
    // The prefix "08" and the long upper-case IPv6 form below are stored as typed; parsing serves
    // the check and the comparison, not the stored text.
    Add("Trusted", "10.0.0.0/08");
    // The same base address with another prefix length is another network, so it is not a
    // duplicate.
    Add("Trusted", "10.0.0.0/16");
    Add("Trusted", "FE80:0:0:0:0:0:0:1");
    Add("Local", "192.168.1.1");
    EXPECT_EQ(Trusted(), (Addresses{u"10.0.0.0/08", u"10.0.0.0/16", u"FE80:0:0:0:0:0:0:1"}));
    EXPECT_EQ(tasks.Firewall().networkZonesLocal.address.size(), 1u);
    EXPECT_EQ(tasks.writes, 4);

    // The same networks in another spelling: /8 for /08, the short IPv6 form for the long one, and
    // /32 for an address without a prefix.
    for (const auto& [zone, address] : {std::pair{"Trusted", "10.0.0.0/8"}, std::pair{"Trusted", "fe80::1"},
                                        std::pair{"Local", "192.168.1.1/32"}}) {
        EXPECT_EQ(Refusal<TaskManagementException>([&] { Add(zone, address); }),
                  "Zone address is already present");
    }
    // The last octet has a bit set beyond the 24 bits of the prefix.
    EXPECT_EQ(Refusal<InvalidSyntaxException>([&] { Add("Trusted", "10.0.0.1/24"); }),
              "Invalid value '10.0.0.1/24' for option --address");
    EXPECT_EQ(Refusal<InvalidSyntaxException>([&] { Add("trusted", "10.9.0.0/16"); }),
              "Invalid zone name 'trusted', must be Trusted, Local, or Public");
    EXPECT_EQ(Refusal<InvalidSyntaxException>([&] { Add("", "10.9.0.0/16"); }),
              "Invalid zone name '', must be Trusted, Local, or Public");
}

TEST_F(FirewallZonesTest, OneEntryIsRemovedByIndexOrByNetwork) {
    // The list holds one network twice. The add command refuses duplicates, so the entries are put
    // straight into the stored settings.
    for (const char* address : {"10.0.0.0/8", "fe80::1", "10.1.0.0/16", "10.0.0.0/8"}) {
        FirewallSettings settings = tasks.Firewall();
        settings.networkZonesTrusted.address.push_back(ozu::text::NativeToUtf16(address));
        tasks.settings = services.Hold(settings);
    }
    // Another spelling of the stored "fe80::1"; entries are matched as networks, not as text.
    Del("Trusted", "FE80::0:1");
    EXPECT_EQ(Trusted(), (Addresses{u"10.0.0.0/8", u"10.1.0.0/16", u"10.0.0.0/8"}));
    Del("Trusted", "10.0.0.0/8");
    EXPECT_EQ(Trusted(), (Addresses{u"10.1.0.0/16", u"10.0.0.0/8"})) << "the first of the network only";
    // Index 0 now holds the /16, which lies inside the /8 but is not equal to it.
    EXPECT_EQ(Refusal<TaskManagementException>([&] { Del("Trusted", "10.0.0.0/8", 0u); }),
              "Zone address is not found")
        << "the entry at the index is another network";
    Del("Trusted", "10.0.0.0/8", 1u);
    EXPECT_EQ(Trusted(), (Addresses{u"10.1.0.0/16"}));
    // One entry is left, so index 1 is past the end. The empty address leaves the choice to the
    // index alone.
    EXPECT_EQ(Refusal<TaskManagementException>([&] { Del("Trusted", "", 1u); }), "Zone address is not found");
    Del("Trusted", "", 0u);
    EXPECT_TRUE(Trusted().empty());
    EXPECT_EQ(Refusal<TaskManagementException>([&] { Del("Trusted", "", 0u); }), "Zone address is not found");
    EXPECT_EQ(Refusal<TaskManagementException>([&] { Del("Public", "10.0.0.0/8"); }),
              "Zone address is not found");
    // A wrong zone is reported here as a bad option value, while the add command has a text of its
    // own for it.
    EXPECT_EQ(Refusal<InvalidSyntaxException>([&] { Del("trusted", "10.0.0.0/8"); }),
              "Invalid value 'trusted' for option --zone");
    EXPECT_EQ(Refusal<InvalidSyntaxException>([&] { Del("Local", "host.example"); }),
              "Invalid value 'host.example' for option --address");
}

TEST_F(FirewallZonesTest, TheAnswersOfTheTaskManager) {
    struct Case {
        result_t info;
        const char* text;
    };
    const Case unsupported[] = {
        {ozu::eNotFound,
         "Firewall Management functionality is disabled in the certified version of the application"},
        {ozu::eNotSupported, "Operation is not available in container environment"},
    };
    // These two codes from reading the task have their own exception and text; another failure,
    // such as the denied access below, becomes the general check exception.
    for (const Case& c : unsupported) {
        tasks.infoResult = c.info;
        EXPECT_EQ(Refusal<UnsupportedProductFunctionException>([&] { Add("Trusted", "10.0.0.0/8"); }),
                  c.text);
    }
    tasks.infoResult = ozu::eAccessDenied;
    Refusal<ozu::CheckResultFailedException>([&] { Add("Trusted", "10.0.0.0/8"); });
    tasks.infoResult = ozu::sOk;
    // The read succeeds but brings no settings. That is refused before a write, and the settings
    // are put back for the steps that follow.
    tasks.settings.reset();
    Refusal<ozu::InvalidArgumentException>([&] { Add("Trusted", "10.0.0.0/8"); });
    tasks.settings = services.Hold(FirewallSettings{});

    tasks.writeResult = qel::eBlockedByPolicy;
    // Refusal does not fit here: the fake counts a write before it answers, so the count changes
    // even when the write fails.
    try {
        Add("Trusted", "10.0.0.0/8");
        ADD_FAILURE() << "accepted";
    } catch (const TaskBlockedByPolicyException& e) {
        EXPECT_STREQ(e.what(), "Specifying 'Firewall_Management' task settings is blocked by policy");
    }
    tasks.writeResult = ozu::eAccessDenied;
    try {
        Add("Trusted", "10.0.0.0/8");
        ADD_FAILURE() << "accepted";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription()).find("Could not set settings"),
                  std::string::npos);
    }
    // The fake stores settings only after a successful write, so neither failed attempt left an
    // entry.
    EXPECT_TRUE(Trusted().empty());
}

}  // namespace
