// The settings change and import commands as the run drives them: the real parser builds the command,
// which reads its file, sends the list to a fake task manager, settings handler or product settings,
// and turns their answers into its text, its code or a refusal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/app_settings/policy_manager.h"
#include "qel_common/app_settings/product_settings.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/scan_settings_change_list.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/types/result_codes.h"
#include "tests/remote_actions/settings/settings_command_test.h"
#include "tests/remote_actions/tasks/expect_refusal.h"

namespace {

using namespace qel::remote_actions;
using qel::settings::SettingsChangeList;
using qel::testing::Refusal;

// One message with the setting's name as its parameter, which the commands render as "Unsupported
// setting 'a'" for the name a.
qel::ValidationMessages Unsupported(const char* name) {
    qel::TrMessage message;
    message.id = qel::Msg::UnsupportedSetting1;
    message.params.push_back({ozu::types::basic_string_t<char>(name), {}});
    return {message};
}

// "name=value" of each change, in order.
std::vector<std::string> Items(const SettingsChangeList& list) {
    std::vector<std::string> items;
    for (const auto& change : list.changes) {
        items.push_back(std::string(change.name.view()) + "=" + std::string(change.value.view()));
    }
    return items;
}

// Answers every set with the test's result and messages and keeps the lists it was sent.
class FakeAppSettingsHandler : public vorn_test::StackObject<qel::IAppSettingsHandler> {
public:
    result_t GetAppSettings(ozu::any_struct_t&) const override { return ozu::eNotImplemented; }
    // The messages are handed out with failures and successes alike, so a test can tell which
    // results make the command show them and which make it ignore them.
    result_t SetAppSettings(const SettingsChangeList& changes, qel::ValidationMessages& out,
                            const qel::AppSettingsInitiator& initiator) override {
        sent.push_back(changes);
        accepted = initiator.statementAccepted;
        out = messages;
        return result;
    }
    result_t ImportAppSettings(const SettingsChangeList&, const qel::AppSettingsInitiator&,
                               qel::ValidationMessages&) override {
        return ozu::eNotImplemented;
    }
    result_t RefreshAppSettingsPolicy() override { return ozu::eNotImplemented; }

    std::vector<SettingsChangeList> sent;
    // Overwritten by each set, so it tells whether the statement was accepted in the latest
    // command only.
    bool accepted = false;
    qel::ValidationMessages messages;
    result_t result = ozu::sOk;
};

// Works like the application settings fake, and also checks in each set that the command neither
// presents itself as the security center nor names a user. Those checks sit here because the
// arguments are not kept for the test.
class FakeContainerSettingsHandler : public vorn_test::StackObject<qel::IContainerSettingsHandler> {
public:
    result_t GetContainerSettings(ozu::any_struct_t&) const override { return ozu::eNotImplemented; }
    result_t SetContainerSettings(const SettingsChangeList& changes, qel::ValidationMessages& out,
                                  bool securityCenter, const ozu::optional_t<qel::UserInfo>& user) override {
        sent.push_back(changes);
        EXPECT_FALSE(securityCenter);
        EXPECT_FALSE(user.has_value());
        out = messages;
        return result;
    }
    result_t RefreshContainerSettingsPolicy() override { return ozu::eNotImplemented; }
    result_t ImportContainerSettings(const SettingsChangeList&, qel::ValidationMessages&) override {
        return ozu::eNotImplemented;
    }

    std::vector<SettingsChangeList> sent;
    qel::ValidationMessages messages;
    result_t result = ozu::sOk;
};

// Only IsPolicyProvided gives a real answer. A command that relied on any other method would get
// eNotImplemented.
class FakePolicyManager : public vorn_test::StackObject<qel::IPolicyManager> {
public:
    result_t GetPolicy(qel::QelPolicy&) const override { return ozu::eNotImplemented; }
    result_t SetPolicy(const qel::QelPolicy&) override { return ozu::eNotImplemented; }
    result_t DeletePolicy() override { return ozu::eNotImplemented; }
    result_t SetInvalidPolicyStatus() override { return ozu::eNotImplemented; }
    result_t GetPolicyStatus() override { return ozu::eNotImplemented; }
    result_t SaveIxaProxySettings(const qel::settings::PmxIxaSettings&) override {
        return ozu::eNotImplemented;
    }
    result_t GetIxaProxySettings(qel::settings::PmxIxaSettings&) const override {
        return ozu::eNotImplemented;
    }
    result_t DeleteIxaProxy() override { return ozu::eNotImplemented; }
    result_t IsPolicyProvided() const override { return provided; }

    // sOk means that a policy is in force and sFalse that there is none. The default lets an
    // import through, so only the policy test has to change it.
    result_t provided = ozu::sFalse;
};

class FakeProductSettings : public vorn_test::StackObject<qel::IProductSettings> {
public:
    result_t ImportSettings(const SettingsChangeList& changes, const ozu::optional_t<bool>& useIxa,
                            qel::ValidationMessages& out) override {
        sent.push_back(changes);
        // The answer must be present and be no, since an empty optional fails the check too.
        // has_value comes first so that an empty optional is not dereferenced.
        EXPECT_TRUE(useIxa.has_value() && !*useIxa) << "the command answers no to the statement";
        out = messages;
        return result;
    }

    std::vector<SettingsChangeList> sent;
    qel::ValidationMessages messages;
    result_t result = ozu::sOk;
};

// The fakes are members of the fixture, and gtest builds a new fixture for each test, so sent
// lists and chosen results do not carry over from one test to the next.
class ChangeSettingsTest : public qel::testing::SettingsCommandTest {
protected:
    void SetUp() override {
        SettingsCommandTest::SetUp();
        qel::core::TaskInfo task;
        // The one task these tests add. Some of them rewrite tasks[0] to see how a command treats
        // another name or type.
        task.taskName = u"Scan";
        task.taskType = u"ODS";
        m_remote.taskManager.tasks.push_back(task);
        m_remote.Offer<qel::IAppSettingsHandler>(&m_app)
            .Offer<qel::IContainerSettingsHandler>(&m_containers)
            .Offer<qel::IPolicyManager>(&m_policy)
            .Offer<qel::IProductSettings>(&m_product);
    }

    FakeAppSettingsHandler m_app;
    FakeContainerSettingsHandler m_containers;
    FakePolicyManager m_policy;
    FakeProductSettings m_product;
};

// Follows the forms a change can take: items on the command line, a settings file, edits of paths
// and exclusions, and a reset. Lists pile up in sentChanges, so the index is the number of the
// command that sent one, counted from zero.
TEST_F(ChangeSettingsTest, ItemsFilesAndEditsReachTheTaskManager) {
    auto& tasks = m_remote.taskManager;
    EXPECT_EQ(Run("--set-settings", {"Scan", "ScanPriority=Low", "TimeLimit=5"}).text, "");
    ASSERT_EQ(tasks.sentChanges.size(), 1u);
    EXPECT_EQ(Items(tasks.sentChanges[0]), (std::vector<std::string>{"ScanPriority=Low", "TimeLimit=5"}));
    // Items typed on the command line only alter the settings they name, so replace stays false;
    // the file below turns it on.
    EXPECT_FALSE(tasks.sentChanges[0].replace);
    EXPECT_FALSE(tasks.sentChanges[0].explicitAccept);
    EXPECT_EQ(tasks.changes, std::vector<std::string>{"SetSettings2 Scan"});

    const std::string file = m_folder.Write("task.ini", "ScanPriority=High\n");
    Run("--set-settings", {"Scan", "--file", file.c_str(), "--accept"});
    EXPECT_EQ(Items(tasks.sentChanges[1]), std::vector<std::string>{"ScanPriority=High"});
    EXPECT_TRUE(tasks.sentChanges[1].replace) << "a file describes the settings whole";
    EXPECT_TRUE(tasks.sentChanges[1].explicitAccept);

    // Grouped by option in byte order, each option's values in command-line order.
    Run("--set-settings",
        {"Scan", "--add-path", "/a", "--del-path", "/b", "--add-exclusion", "x", "--add-path", "/c"});
    // Path and exclusion edits do not travel as name=value items. The list of changes stays empty
    // and the edits go in codedTexts, which FromCodedTexts turns back into kind, action and value.
    ASSERT_TRUE(tasks.sentChanges[2].changes.empty());
    ASSERT_TRUE(tasks.sentChanges[2].codedTexts.has_value());
    const qel::settings::ScanSettingsChangeList edits =
        qel::settings::FromCodedTexts(*tasks.sentChanges[2].codedTexts);
    // An assertion rather than an expectation, because the loop below uses the same index on two
    // arrays of four entries.
    ASSERT_EQ(edits.size(), 4u);
    // In each pair the first number is 2 for an exclusion and 1 for a path, the second 1 for
    // adding and 2 for deleting. "--add-exclusion" sorts before "--add-path", and that before
    // "--del-path", so x comes first although it was typed third, and /b last although it was
    // typed second.
    const std::pair<uint32_t, uint32_t> kinds[] = {{2, 1}, {1, 1}, {1, 1}, {1, 2}};
    const char* values[] = {"x", "/a", "/c", "/b"};
    for (size_t i = 0; i < edits.size(); ++i) {
        EXPECT_EQ(std::make_pair(edits[i].kind, edits[i].action), kinds[i]) << i;
        EXPECT_EQ(edits[i].value.view(), values[i]) << i;
    }

    Run("--set-settings", {"Scan", "--set-to-default"});
    EXPECT_EQ(tasks.changes.back(), "SetDefaultSettings Scan");
    EXPECT_EQ(tasks.sentChanges.size(), 3u) << "a reset sends no list";
}

// The refusals here come from the command's own checks or from looking up the task. The lasting
// proof is the last line, which finds the fake's log of changes empty after all of them.
TEST_F(ChangeSettingsTest, WhatTheTaskDoesNotTakeIsRefusedBeforeAnythingIsSent) {
    auto& tasks = m_remote.taskManager;
    // The type decides what is accepted, so the task is turned into an update task, to which
    // exclusions do not apply. The refusal names '--add-exclusion' although '--del-path' was typed
    // first.
    tasks.tasks[0].taskName = u"Update";
    tasks.tasks[0].taskType = u"Update";
    qel::testing::ExpectRefusal(
        [&] {
            Run("--set-settings", {"Update", "--del-path", "/b", "--add-exclusion", "x"});
        },
        Refusal::Settings, "Could not apply '--add-exclusion' to the task 'Update'");
    // A reset is also refused by type, and this message names the type instead of the task.
    tasks.tasks[0].taskType = u"Scanner";
    qel::testing::ExpectRefusal(
        [&] {
            Run("--set-settings", {"Update", "--set-to-default"});
        },
        Refusal::Settings, "Not supported for the task type 'Scanner'");

    tasks.tasks[0].taskType = u"ODS";
    const std::string file = m_folder.Write("task.ini", "ScanPriority=High\n");
    const std::string link = (m_folder / "link.ini").string();
    // The link points to a file that exists and reads well, so its refusal is due to its being a
    // link and not to its target.
    std::filesystem::create_symlink(file, link);
    // A link, a directory and a path with nothing there all get the same answer: the path itself
    // has to be a regular file.
    for (const std::string& path : {link, m_folder.Path().string(), (m_folder / "missing").string()}) {
        SCOPED_TRACE(path);
        qel::testing::ExpectRefusal(
            [&] {
                Run("--set-settings", {"Scan", "--file", path.c_str()});
            },
            Refusal::Settings, "File does not exist");
    }
    // This file exists, so it passes the check above and fails only when its unfinished JSON is
    // parsed. The message then names the path.
    const std::string bad = m_folder.Write("bad.json", "{");
    qel::testing::ExpectRefusal(
        [&] {
            Run("--set-settings", {"Scan", "--file", bad.c_str(), "--json"});
        },
        Refusal::Settings, "Could not read settings from file '" + bad + "'");

    // Both codes from the task lookup read the same to the user, as a task that was not found.
    for (const result_t result : {ozu::eNotFound, ozu::eNotSupported}) {
        tasks.infoResult = result;
        qel::testing::ExpectRefusal(
            [&] {
                Run("--set-settings", {"Nope", "a=b"});
            },
            Refusal::TaskManagement, "Task not found: 'Nope'");
    }
    EXPECT_TRUE(tasks.changes.empty());
}

TEST_F(ChangeSettingsTest, TheServicesAnswersToATaskSettingsChange) {
    // The task manager gives two answers to a change, the validation of the list and the result of
    // the request, and each row sets both. The validation always carries the same message about
    // 'a', so the text shows whether the command used it.
    struct Case {
        result_t validation;
        result_t result;
        Refusal refusal;  // when text is a refusal
        bool refused;
        const char* text;
    };
    // With a failed validation the message itself becomes the refusal, and with sFalse it becomes
    // a warning. With sOk it is dropped, as the empty text of the last row shows. A code without a
    // text of its own is printed as a signed 32-bit decimal: access denied, 0x80000045, reads
    // -2147483579. A needed restart adds a second warning line after the first.
    const Case cases[] = {
        {qel::eBlockedByPolicy, ozu::sOk, Refusal::SettingsBlockedByPolicy, true, "Unsupported setting 'a'"},
        {ozu::eInvalidArgument, ozu::sOk, Refusal::Settings, true, "Unsupported setting 'a'"},
        {qel::sExplicitAcceptRequired, ozu::sOk, Refusal::ExplicitAccept, true, "Unsupported setting 'a'"},
        {ozu::sOk, qel::eBlockedByPolicy, Refusal::BlockedByPolicy, true,
         "Specifying 'Scan' task settings is blocked by policy"},
        {ozu::sOk, ozu::eNotFound, Refusal::TaskManagement, true, "Task not found: 'Scan'"},
        {ozu::sOk, qel::eInvalidTaskState, Refusal::TaskState, true,
         "Settings can be changed only for stopped tasks"},
        {ozu::sOk, ozu::eAccessDenied, Refusal::InvalidResult, true, "Unknown Error(-2147483579)"},
        {ozu::sFalse, ozu::sOk, {}, false, "Warning: Unsupported setting 'a'"},
        {ozu::sFalse,
         qel::sRestartRequired,
         {},
         false,
         "Warning: Unsupported setting 'a'\nWarning: 'BackupFolder' configuration option has been changed. "
         "Restart the application to apply new settings."},
        {ozu::sOk, ozu::sFalse, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_remote.taskManager.changeValidation = {c.validation, Unsupported("a")};
        m_remote.taskManager.requestResult = c.result;
        const auto run = [&] { return Run("--set-settings", {"Scan", "a=b"}); };
        if (c.refused) {
            qel::testing::ExpectRefusal(run, c.refusal, c.text, c.result);
        } else {
            const qel::CommandResult answer = run();
            EXPECT_EQ(answer.text, c.text);
            // The code is 0 for each accepted change, even where the result was sFalse or
            // sRestartRequired. The warnings in the text are the only sign of those.
            EXPECT_EQ(answer.code, 0);
        }
    }
}

// A refusal by the platform has its own text but falls in the same group, InvalidResult, as a code
// the command does not know.
TEST_F(ChangeSettingsTest, TheServicesAnswersToAScheduleChange) {
    const struct {
        result_t result;
        Refusal refusal;
        const char* text;
    } refusals[] = {
        {ozu::eNotSupported, Refusal::TaskManagement, "Schedule is not supported for this task"},
        {qel::eBlockedByPolicy, Refusal::BlockedByPolicy,
         "Set 'Scan' schedule settings is blocked by policy"},
        {qel::eRefusedByPlatform, Refusal::InvalidResult, "Could not set schedule"},
        {ozu::eAccessDenied, Refusal::InvalidResult, "Unknown Error(-2147483579)"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.text);
        m_remote.taskManager.requestResult = c.result;
        qel::testing::ExpectRefusal(
            [&] {
                return Run("--set-schedule", {"Scan", "RuleType=Daily"});
            },
            c.refusal, c.text, c.result);
    }
    // Unlike a settings change, a schedule change passes the success code on, so sFalse reaches
    // the caller as sFalse and without any text.
    for (const result_t success : {ozu::sOk, ozu::sFalse}) {
        m_remote.taskManager.requestResult = success;
        const qel::CommandResult answer = Run("--set-schedule", {"Scan", "RuleType=Daily"});
        EXPECT_EQ(answer.text, "");
        EXPECT_EQ(answer.code, success);
    }
}

// Items and a file may be given together here. The section name becomes a prefix in the list, so
// UseProxy under [General] arrives as General.UseProxy.
TEST_F(ChangeSettingsTest, ProductSettingsGoToTheirHandlerWithTheirRecordsId) {
    const std::string file = m_folder.Write("app.ini", "[General]\nUseProxy=No\n");
    m_app.messages = Unsupported("x");
    m_app.result = ozu::sFalse;
    const qel::CommandResult answer =
        Run("--set-app-settings", {"TraceLevel=Detailed", "--file", file.c_str()});
    // The handler's message is shown without the "Warning:" that a task settings change puts
    // before it, and sFalse is passed on as the code.
    EXPECT_EQ(answer.text, "Unsupported setting 'x'");
    EXPECT_EQ(answer.code, ozu::sFalse);
    ASSERT_EQ(m_app.sent.size(), 1u);
    // Each command marks its list with the id of its own settings records. The container command
    // below must send a different one.
    EXPECT_EQ(m_app.sent[0].serId, 0x6009A125u);
    EXPECT_EQ(Items(m_app.sent[0]), (std::vector<std::string>{"TraceLevel=Detailed", "General.UseProxy=No"}))
        << "the items first, the file's after them";
    // The file alone decides this: its presence makes the list replace the settings, even with an
    // item beside it.
    EXPECT_TRUE(m_app.sent[0].replace);
    EXPECT_FALSE(m_app.accepted);

    // The application settings command turns this same code into IxaNotAcceptedException, so the
    // test pins down that the container command only returns it.
    m_containers.result = qel::eIxaStatementNotAccepted;
    const qel::CommandResult containers = Run("--set-container-settings", {"UseDocker=Yes"});
    EXPECT_EQ(containers.code, qel::eIxaStatementNotAccepted) << "an ordinary code for the containers";
    EXPECT_EQ(m_containers.sent.at(0).serId, 0x1352AE25u);

    // With --json but neither a file nor any text to parse, the command refuses before anything is
    // sent.
    qel::testing::ExpectRefusal([&] { Run("--set-container-settings", {"--json"}); }, Refusal::Settings,
                                "Could not parse provided settings");
    // Here the handler itself cannot be obtained. That ends in a failed result check and not in
    // one of the refusals worded for the user.
    m_remote.Refuse<qel::INetSettingsHandler>(ozu::eNoInterface);
    EXPECT_THROW(Run("--set-net-settings", {"a=1"}), ozu::CheckResultFailedException);
}

// sInvalidSettings is refused with the handler's messages as its text, whereas sFalse in the test
// above is an ordinary answer. For access denied the messages are ignored and only the code is
// shown.
TEST_F(ChangeSettingsTest, TheApplicationSettingsRefusals) {
    m_app.messages = Unsupported("a");
    const struct {
        result_t result;
        Refusal refusal;
        const char* text;
    } cases[] = {
        {qel::sInvalidSettings, Refusal::Settings, "Unsupported setting 'a'"},
        {qel::eBlockedByPolicy, Refusal::SettingsBlockedByPolicy, "Unsupported setting 'a'"},
        {ozu::eAccessDenied, Refusal::InvalidResult, "Unknown Error(-2147483579)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_app.result = c.result;
        qel::testing::ExpectRefusal([&] { Run("--set-app-settings", {"UseIXA=Basic"}); }, c.refusal, c.text,
                                    c.result);
    }

    // The statement is named, not shown: the user reads it and runs the command again.
    m_app.result = qel::eIxaStatementNotAccepted;
    // Caught by hand because only part of the message is compared, and the exception type is what
    // tells this case from the other refusals.
    try {
        Run("--set-app-settings", {"UseIXA=Basic"});
        ADD_FAILURE() << "accepted";
    } catch (const IxaNotAcceptedException& e) {
        // The file name ends in the current language, so the expected text is built from
        // GetLanguage and the test does not depend on the language it runs in.
        const std::string statement = "'/opt/orvanel/vorn/doc/ixa_license." + qel::GetLanguage() + "'";
        EXPECT_NE(std::string(e.what()).find("IXA Statement in the file " + statement + " and confirm"),
                  std::string::npos)
            << e.what();
    }
    // The same setting goes through once the option is there. It travels beside the list, in the
    // initiator, and without the option the earlier test sees false.
    m_app.result = ozu::sOk;
    Run("--set-app-settings", {"UseIXA=Basic", "--accept-ixa"});
    EXPECT_TRUE(m_app.accepted);
}

// The path does not exist, yet the answer is about the policy and not about the file, which shows
// that the policy is asked first. It comes as an ordinary result with a success code, not as an
// exception.
TEST_F(ChangeSettingsTest, AnImportUnderAPolicyReadsNothing) {
    m_policy.provided = ozu::sOk;
    const qel::CommandResult blocked = Run("--import-settings", {"--file", "/missing"});
    EXPECT_EQ(blocked.text, "Operation is prohibited by policy");
    EXPECT_EQ(blocked.code, qel::sProhibitedByPolicy);
    EXPECT_TRUE(m_product.sent.empty());

    m_policy.provided = ozu::eAccessDenied;  // any other answer lets the import go on
    // No file is named at all, so reaching the file refusal proves that the command went past the
    // policy check.
    qel::testing::ExpectRefusal([&] { Run("--import-settings", {}); }, Refusal::Settings,
                                "File does not exist");
}

// The policy fake keeps its default here, so each import gets as far as the product settings, and
// their result alone decides the answer.
TEST_F(ChangeSettingsTest, TheProductSettingsAnswersToAnImport) {
    const std::string file = m_folder.Write("export.json", R"({"AppSettings" : {"UseProxy" : "No"}})");
    m_product.messages = Unsupported("a");
    struct Case {
        result_t result;
        bool refused;
        Refusal refusal;
        const char* text;
        // For an accepted import this is the code of the answer, and for a refused one the code
        // handed to ExpectRefusal. It can differ from result: eImportedWithWarnings ends as sOk,
        // with the messages as text.
        result_t code;
    };
    // The two refusals with a wording of their own carry 0 instead of the service's code. A policy
    // block reported by the import itself has no special text, unlike in the other commands:
    // 0xAD280003 is printed as -1389887485.
    const Case cases[] = {
        {qel::eImportedWithWarnings, false, {}, "Unsupported setting 'a'", ozu::sOk},
        {ozu::sFalse, false, {}, "Unsupported setting 'a'", ozu::sFalse},
        {ozu::eOutOfRange, true, Refusal::Settings, "Could not parse provided settings", 0},
        {ozu::eInvalidVersion, true, Refusal::Settings,
         "Configuration file version is newer than the application version", 0},
        {qel::eBlockedByPolicy, true, Refusal::InvalidResult, "Unknown Error(-1389887485)",
         qel::eBlockedByPolicy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        m_product.result = c.result;
        const auto run = [&] { return Run("--import-settings", {"--file", file.c_str(), "--json"}); };
        if (c.refused) {
            qel::testing::ExpectRefusal(run, c.refusal, c.text, c.code);
            continue;
        }
        const qel::CommandResult answer = run();
        EXPECT_EQ(answer.text, c.text);
        EXPECT_EQ(answer.code, c.code);
    }
    // A nested JSON object is flattened in the same way as an INI section, with its name and a dot
    // before the setting.
    EXPECT_EQ(Items(m_product.sent.at(0)), std::vector<std::string>{"AppSettings.UseProxy=No"});
    // An import leaves the records id at 0, where the application and container commands set their
    // own.
    EXPECT_EQ(m_product.sent[0].serId, 0u);
}

}  // namespace
