// The settings queries as the run drives them: the real parser builds the command, which asks a fake
// task manager for a task's settings, or a fake handler for the network settings, and writes them as
// settings text or JSON.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/exported_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/types/result_codes.h"
#include "tests/remote_actions/settings/settings_command_test.h"
#include "tests/remote_actions/tasks/expect_refusal.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace qel::remote_actions;
using qel::testing::Refusal;

// The fixture for the task settings, export and network settings queries. SetUp puts one
// AppSettings record into the fake task manager, and a test then changes what the fakes return and
// calls Run, which has the base fixture parse the words and execute the command on m_remote. The
// parser is built anew for each run, but m_remote is shared, so a result or record set for one run
// still holds for the next until the test replaces it.
class GetSettingsTest : public qel::testing::SettingsCommandTest {
protected:
    void SetUp() override {
        // The base step goes first, because it registers the settings records' meta info on the
        // locator of m_local, where the record below is held.
        SettingsCommandTest::SetUp();
        qel::settings::AppSettings settings;
        settings.useProxy = true;
        settings.maxEventsNumber = 1234;
        m_remote.taskManager.settings = m_local.Hold(settings);
    }

    // The words are pointers only, so a string behind them, such as a path's c_str(), must outlive
    // the call. The base puts the command in front of them before parsing.
    qel::CommandResult Run(std::vector<const char*> words, const char* command = "--get-settings") {
        return SettingsCommandTest::Run(command, std::move(words));
    }
};

TEST_F(GetSettingsTest, WritesTheTasksSettingsAsTextOrJsonToTheOutputOrAFile) {
    const qel::CommandResult text = Run({"Task"});
    EXPECT_EQ(text.code, 0);
    EXPECT_NE(text.text.find("UseProxy=Yes\n"), std::string::npos) << text.text;
    EXPECT_NE(text.text.find("MaxEventsNumber=1234\n"), std::string::npos) << text.text;
    ASSERT_EQ(m_remote.taskManager.settingsRequests.size(), 1u);
    EXPECT_EQ(m_remote.taskManager.settingsRequests[0], u"Task");

    // A name after the task narrows the text to that setting: the UseProxy line of the whole
    // output is gone.
    const qel::CommandResult named = Run({"Task", "MaxEventsNumber"});
    EXPECT_EQ(named.text, "MaxEventsNumber=1234\n");

    const qel::CommandResult json = Run({"Task", "--json"});
    EXPECT_NE(json.text.find("\"UseProxy\" : \"Yes\""), std::string::npos) << json.text;
    EXPECT_EQ(json.text.back(), '\n');

    // A positive result is a success that the command passes on. It is set only now, so the files
    // below are compared with texts taken under the default result.
    m_remote.taskManager.settingsResult = 1;
    for (const char* form : {"--file", "--json"}) {
        SCOPED_TRACE(form);
        // Skipping the two dashes gives file.out and json.out, so each form writes a file of its
        // own. The string is named because words keeps a pointer into it.
        const std::string path = (m_folder / (std::string(form + 2) + ".out")).string();
        std::vector<const char*> words{"Task", "--file", path.c_str()};
        if (std::string(form) == "--json") {
            words.push_back(form);
        }
        const qel::CommandResult written = Run(words);
        EXPECT_EQ(written.text, "");
        EXPECT_EQ(written.code, 1) << "a positive code is the command's";
        // The file must hold exactly what the same query returned as text earlier. Wrapping one
        // side in std::string makes this a comparison of characters, not of pointers.
        EXPECT_EQ(vorn_test::TempFolder::Read(path), form == std::string("--json") ? json.text : text.text);
    }
}

TEST_F(GetSettingsTest, ATaskWithoutSettingsShowsNothingOrAnEmptyObject) {
    m_remote.taskManager.settings = ozu::any_struct_t();
    m_remote.taskManager.settingsResult = 2;
    EXPECT_EQ(Run({"Task"}).text, "");
    const qel::CommandResult json = Run({"Task", "--json"});
    // The empty object has no line end, unlike the filled JSON, which ends in one.
    EXPECT_EQ(json.text, "{}");
    EXPECT_EQ(json.code, 2);
}

TEST_F(GetSettingsTest, NamesThatMatchNothingFailTheTextFormAndLeaveTheFileEmpty) {
    const std::string path = m_folder.Write("out.ini", "old\n");
    // The message sorts the unknown names, so 'Also' comes before 'Nope' although it was given
    // later. One unknown name is enough to hold back the known MaxEventsNumber too, and the file's
    // old line is lost although the command is refused.
    qel::testing::ExpectRefusal(
        [&] {
            Run({"Task", "Nope", "MaxEventsNumber", "Also", "--file", path.c_str()});
        },
        Refusal::Settings, "Unknown settings: ''Also', 'Nope''");
    EXPECT_EQ(vorn_test::TempFolder::Read(path), "");
}

TEST_F(GetSettingsTest, TheTaskManagersRefusalsInTheCommandsWords) {
    struct Case {
        result_t result;
        Refusal refusal;
        const char* text;
    };
    // Each row pairs the task manager's code with the exception and the words it turns into.
    // Access denied has no task wording here and ends as an invalid result.
    const Case cases[] = {
        {ozu::eNotFound, Refusal::TaskManagement, "Task 'Nope' does not exist"},
        {ozu::eNotReady, Refusal::TaskManagement, "Application is not ready"},
        {qel::eBlockedByPolicy, Refusal::BlockedByPolicy, "Get 'Nope' task settings is blocked by policy"},
        {ozu::eAccessDenied, Refusal::InvalidResult, "fdd7e768-f191-412d-879a-3a47258cd692"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_remote.taskManager.settingsResult = c.result;
        for (const bool json : {false, true}) {
            std::vector<const char*> words{"Nope"};
            if (json) {
                words.push_back("--json");
            }
            qel::testing::ExpectRefusal([&] { Run(words); }, c.refusal, c.text, c.result);
        }
    }
    // When the task manager itself cannot be had, the failure is thrown as a failed result check
    // and not as one of the refusals above.
    m_remote.Refuse<qel::IQelTaskManager>(ozu::eNoInterface);
    EXPECT_THROW(Run({"Task"}), ozu::CheckResultFailedException);
}

// The JSON form writes the task manager's bundle as it comes, with its code; the text form asks the
// handlers first; the task manager's refusals come before either.
TEST_F(GetSettingsTest, TheExportWritesTheTaskManagersBundleWithItsCode) {
    // The application and the task get different numbers, 4321 and 77, so finding both in the JSON
    // shows that neither record was written in place of the other.
    qel::settings::ExportedSettings bundle;
    bundle.appSettings.maxEventsNumber = 4321;
    qel::settings::AppSettings taskSettings;
    taskSettings.maxEventsNumber = 77;
    bundle.tasks.push_back({u"Mine", u"Custom", m_local.Hold(taskSettings), {}});
    m_remote.taskManager.exported = m_local.Hold(bundle);
    // A success code other than sOk, to show that the command hands it on instead of reporting
    // plain success.
    m_remote.taskManager.exportResult = ozu::sFalse;
    const qel::CommandResult json = Run({"--json"}, "--export-settings");
    EXPECT_EQ(json.code, ozu::sFalse);
    EXPECT_NE(json.text.find("\"MaxEventsNumber\" : 4321"), std::string::npos) << json.text;
    EXPECT_NE(json.text.find("\"Name\" : \"Mine\""), std::string::npos) << json.text;
    EXPECT_NE(json.text.find("\"MaxEventsNumber\" : 77"), std::string::npos) << json.text;
    // No settings handler is offered on m_remote, so the text form stops with eNoInterface even
    // though the fake still holds a complete bundle.
    try {
        Run({}, "--export-settings");
        ADD_FAILURE() << "the text form ran without the handlers";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eNoInterface);
    }

    // A plain AppSettings record where the bundle belongs. The result is still sFalse, a success,
    // so the run gets as far as reading the record and fails on its type.
    m_remote.taskManager.exported = m_local.Hold(taskSettings);
    EXPECT_THROW(Run({"--json"}, "--export-settings"), ozu::InvalidArgumentException);
    for (const bool json : {false, true}) {
        std::vector<const char*> words;
        if (json) {
            words.push_back("--json");
        }
        // The handlers are still missing and the held record is still of the wrong type, yet both
        // forms report the task manager's code. That shows its result is checked before either of
        // them matters.
        m_remote.taskManager.exportResult = ozu::eNotReady;
        qel::testing::ExpectRefusal([&] { Run(words, "--export-settings"); }, Refusal::TaskManagement,
                                    "Application is not ready", ozu::eNotReady);
        // The number in the text is the result code read as a signed 32-bit value: -2147483579 has
        // the bits 0x80000045.
        m_remote.taskManager.exportResult = ozu::eAccessDenied;
        qel::testing::ExpectRefusal([&] { Run(words, "--export-settings"); }, Refusal::InvalidResult,
                                    "Unknown Error(-2147483579)", ozu::eAccessDenied);
    }
}

// Answers GetNetSettings with the test's record and result.
class FakeNetSettingsHandler : public vorn_test::StackObject<qel::INetSettingsHandler> {
public:
    // The record is handed out even when the result is a failure, so a test can set the two
    // independently.
    result_t GetNetSettings(ozu::any_struct_t& out) const override {
        out = settings;
        return result;
    }
    result_t SetNetSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&, bool,
                            const ozu::optional_t<qel::UserInfo>&) override {
        return ozu::eNotImplemented;
    }
    result_t RefreshNetSettingsPolicy() override { return ozu::eNotImplemented; }
    result_t ImportNetSettings(const qel::settings::SettingsChangeList&, qel::ValidationMessages&) override {
        return ozu::eNotImplemented;
    }

    ozu::any_struct_t settings;
    result_t result = ozu::sOk;
};

TEST_F(GetSettingsTest, TheNetworkSettingsWholeByNamesOrAsJson) {
    FakeNetSettingsHandler handler;
    qel::settings::NetSettings settings;
    settings.excludedDomains.push_back(ozu::types::string8_t("example.com"));
    settings.networkPorts.push_back({ozu::types::string8_t("web"), 8080});
    handler.settings = m_local.Hold(settings);
    // The fake is a local of this test and is offered by address, so it has to stay alive for all
    // the runs below.
    m_remote.Offer<qel::INetSettingsHandler>(&handler);

    // A list of plain strings becomes one numbered key per item, while a list of records gets a
    // section for the list and one for each item.
    const qel::CommandResult whole = Run({}, "--get-net-settings");
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(whole.text,
              "ExcludedDomains.item_0000=example.com\n[NetworkPorts]\n[NetworkPorts.item_0000]\nName=web\n"
              "Port=8080\n");
    // A full dotted path picks a single value, which is then written under its last part alone,
    // without the section lines.
    EXPECT_EQ(Run({"NetworkPorts.item_0000.Port"}, "--get-net-settings").text, "Port=8080\n");
    const qel::CommandResult json = Run({"Nope", "--json"}, "--get-net-settings");
    EXPECT_EQ(json.text.substr(0, 2), "{\n") << "names are not asked for in JSON";

    const std::string path = m_folder.Write("net.ini", "old\n");
    qel::testing::ExpectRefusal(
        [&] {
            Run({"Nope", "--file", path.c_str()}, "--get-net-settings");
        },
        Refusal::Settings, "Unknown settings: ''Nope''");
    EXPECT_EQ(vorn_test::TempFolder::Read(path), "");

    // An empty record with a successful result gives no exception: the command itself returns
    // eFail and no text. A failure code from the handler, as below, is thrown instead.
    handler.settings = ozu::any_struct_t();
    const qel::CommandResult none = Run({"--file", path.c_str()}, "--get-net-settings");
    EXPECT_EQ(none.code, ozu::eFail);
    EXPECT_EQ(none.text, "");

    handler.result = ozu::eAccessDenied;
    try {
        Run({}, "--get-net-settings");
        ADD_FAILURE() << "ran";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
    }
}

}  // namespace
