// The encrypted-connection exclusion commands against a fake web protection and task manager: the
// groups, their order and separators, and the failures that end the query.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/protection/web_protection.h"
#include "qel_common/settings/web_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "remote_actions/network/network_clear_web_auto.h"
#include "remote_actions/network/network_query.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/qel_common/task_manager/task_manager_stub.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;
using qel::ssl::Excludes;

// The three getters go through Give, so each one notes its name and then either refuses or copies
// out the matching list. A test picks the refusing call by name through failing.
class FakeWebAv : public vorn_test::StackObject<qel::IWebAvInfoProvider> {
public:
    result_t GetAutoSslExcludes(Excludes& list) const override { return Give("auto", automatic, list); }
    result_t GetTrafmonSslExcludes(Excludes& list) const override { return Give("ux", builtin, list); }
    result_t GetUserSslExcludes(Excludes& list) const override { return Give("user", user, list); }
    result_t ClearAutoSslExcludes() override {
        asked.push_back("clear");
        automatic.clear();
        return failing == "clear" ? ozu::eAccessDenied : ozu::sOk;
    }

    Excludes automatic, builtin, user;
    std::string failing;  // the list that answers access denied
    // Names of the calls in the order they came, refused ones and "clear" included. It is mutable
    // because the interface's getters are const, and it is not reset between queries, so a check
    // sees all that the test has asked so far.
    mutable std::vector<std::string> asked;

private:
    // The name is noted before the refusal is decided, so a failing request still shows in asked.
    // On a refusal the caller's list is left as it was.
    result_t Give(const char* name, const Excludes& from, Excludes& to) const {
        asked.push_back(name);
        if (failing == name) {
            return ozu::eAccessDenied;
        }
        to = from;
        return ozu::sOk;
    }
};

class WebTaskManager : public vorn_test::StackObject<vorn_test::TaskManagerStub> {
public:
    // The settings are handed out whatever result says. With a failing result the caller still
    // gets usable settings, so only a check of the returned code can end the query.
    result_t GetSettings(const qel::TaskName& task, ozu::any_struct_t& out) const override {
        asked.push_back(task);
        out = settings;
        return result;
    }

    ozu::any_struct_t settings;
    result_t result = ozu::sOk;
    mutable std::vector<qel::TaskName> asked;
};

class NetworkCommandsTest : public ::testing::Test {
protected:
    // A test that says nothing about trusted addresses gets these two, enabled. The fakes are
    // offered by address, which works because the constructor body runs after all members have
    // been built.
    NetworkCommandsTest() {
        EXPECT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(services.Locator()), ozu::sOk);
        remote.Offer<qel::IWebAvInfoProvider>(&webAv).Offer<qel::IQelTaskManager>(&tasks);
        SetTrusted({u"trusted.example", u"10.0.0.1"}, true);
    }

    // Replaces the whole settings object, so a later call leaves nothing of the addresses or the
    // flag from an earlier one.
    void SetTrusted(Excludes addresses, bool enabled) {
        qel::settings::WebAvSettings settings;
        settings.trustedAddresses = std::move(addresses);
        settings.useTrustedAddresses = enabled;
        tasks.settings = services.Hold(settings);
    }

    // Builds a new command for each call from the local locator and runs it against the remote
    // one, where the fakes are. An empty kind asks for all groups.
    qel::CommandResult Query(const std::string& kind) {
        return NetworkQuery::Create(&local, kind)->Exec(&remote);
    }

    qel::testing::SettingsServices services;
    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    FakeWebAv webAv;
    WebTaskManager tasks;
};

// The built-in list is left empty on purpose: a group without entries keeps its header and prints
// <empty>. The blank line stands only between groups, so none follows the last one.
TEST_F(NetworkCommandsTest, AllGroupsInTheirOrderWithAnEmptyLineBetween) {
    webAv.user = {u"user.example"};
    webAv.automatic = {u"broken.example", u"other.example"};
    const qel::CommandResult result = Query("");
    EXPECT_EQ(result.text,
              "[user exclusions]\n"
              "    user.example\n"
              "\n"
              "[trusted addresses]\n"
              "    trusted.example\n"
              "    10.0.0.1\n"
              "\n"
              "[built-in HTTPS exclusions]\n"
              "    <empty>\n"
              "\n"
              "[websites with scan errors]\n"
              "    broken.example\n"
              "    other.example\n");
    EXPECT_EQ(result.code, ozu::sOk);
    // Comparing with a one-element vector also proves that the settings are requested just once
    // for the whole listing.
    EXPECT_EQ(tasks.asked, std::vector<qel::TaskName>{u"Web_Threat_Protection"});
}

// The kind "user" brings the trusted addresses with it, and here no blank line parts the two
// groups, unlike the full listing. The "(disabled)" mark comes from useTrustedAddresses being
// false.
TEST_F(NetworkCommandsTest, OneKindStartsAtItsHeader) {
    SetTrusted({}, false);
    EXPECT_EQ(Query("user").text,
              "[user exclusions]\n    <empty>\n[trusted addresses] (disabled)\n    <empty>\n");
    // The "user" query has just asked for the task settings. Without this reset the emptiness
    // check below would fail because of that earlier query.
    tasks.asked.clear();
    EXPECT_EQ(Query("ux").text, "[built-in HTTPS exclusions]\n    <empty>\n");
    EXPECT_EQ(Query("auto").text, "[websites with scan errors]\n    <empty>\n");
    EXPECT_TRUE(tasks.asked.empty()) << "the task manager is asked only for the trusted addresses";
    // Each kind fetches only its own list from web protection: three queries leave three names.
    EXPECT_EQ(webAv.asked, (std::vector<std::string>{"user", "ux", "auto"}));
}

// Kinds are matched exactly, with case and leading spaces counting. "all" is no kind either, since
// the full listing is the empty string.
TEST_F(NetworkCommandsTest, AnUnknownKindIsRefusedBeforeTheServiceIsAsked) {
    for (const char* kind : {"USER", "Auto", "all", " ux"}) {
        try {
            Query(kind);
            ADD_FAILURE() << kind << " accepted";
        } catch (const InvalidSyntaxException& e) {
            EXPECT_EQ(e.what(), "Unknown argument: '" + std::string(kind) + "'");
        }
    }
    EXPECT_EQ(remote.Fetches(), 0);
}

// Each row makes one step of the full query fail and expects the message of that step. The empty
// name in the second row matches none of the fake's calls, so there only the task manager refuses.
TEST_F(NetworkCommandsTest, AFailureEndsTheQuery) {
    struct Case {
        const char* failing;
        result_t settingsResult;
        const char* message;
    };
    const Case cases[] = {
        {"user", ozu::sOk, "Cannot get user ssl excludes"},
        {"", ozu::eAccessDenied, "Cannot get task settings"},
        {"ux", ozu::sOk, "Cannot get trafmon ssl excludes"},
        {"auto", ozu::sOk, "Cannot get auto ssl excludes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        webAv.failing = c.failing;
        tasks.result = c.settingsResult;
        try {
            Query("");
            ADD_FAILURE() << "no exception";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
            EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription()).find(c.message),
                      std::string::npos);
        }
    }
    // Settings that are no web protection settings.
    webAv.failing.clear();
    // After the last row "auto" is still set to fail, so both switches are put back and the empty
    // settings remain the only cause of the exception.
    tasks.result = ozu::sOk;
    tasks.settings.reset();
    // "user" is enough to reach the settings, because that kind also prints the trusted addresses.
    EXPECT_THROW(Query("user"), ozu::InvalidArgumentException);
}

// A successful clear prints nothing, so the test looks at the fake's list for the effect. The
// second half makes the same command fail and expects the service's own code inside the exception.
TEST_F(NetworkCommandsTest, ClearingEmptiesTheAutomaticList) {
    webAv.automatic = {u"broken.example"};
    const qel::CommandResult result = qel::control::CreateAction<NetworkClearWebAuto>(&local)->Exec(&remote);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.code, ozu::sOk);
    EXPECT_TRUE(webAv.automatic.empty());

    webAv.failing = "clear";
    try {
        qel::control::CreateAction<NetworkClearWebAuto>(&local)->Exec(&remote);
        ADD_FAILURE() << "no exception";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
        EXPECT_NE(
            ozu::text::Utf16ToUtf8<std::string>(e.GetDescription()).find("Cannot clear auto ssl excludes"),
            std::string::npos);
    }
}

}  // namespace
