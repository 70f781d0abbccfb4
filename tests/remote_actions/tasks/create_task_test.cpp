// -T --create-task as the run drives it: the real parser builds the command, which builds the task's
// settings from its type and its settings file, and asks a fake task manager.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/command_selection.h"
#include "localization/translator.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/tools/task_defaults/task_defaults.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/remote_actions/tasks/expect_refusal.h"

namespace {

using namespace qel::remote_actions;
using qel::testing::Refusal;

// Gives each test a local side with the settings services, a fake remote side that records
// creation requests, and a private folder for settings files.
class CreateTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(qel::settings::RegisterSettingsRecordsMetaInfo(m_local.Locator()), ozu::sOk);
        std::string pattern = (std::filesystem::temp_directory_path() / "create_task_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable string
        // and is copied to m_folder only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // The file's path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (m_folder / name).string();
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a command reads it.
        std::ofstream(path) << text;
        return path;
    }

    // The words start with the command, without a program name. They are bare pointers, so the
    // strings behind them must live until Run returns.
    qel::CommandResult Run(std::vector<const char*> words) {
        const ozu::objptr_t<IParser> parser =
            qel::control::SelectCommand(qel::control::BuildCommandTable(), m_local.Locator(),
                                        static_cast<int>(words.size()), words.data(), nullptr);
        return parser->Parse()->Exec(&m_remote);
    }

    // The ODS settings of the one creation request.
    const qel::settings::ODSSettings& CreatedScan() const {
        // The reference returned points into the fake's list of requests, so it must not be used
        // after that list is cleared or another task is created.
        const auto& created = m_remote.taskManager.created;
        EXPECT_EQ(created.size(), 1u);
        const auto* ods = ozu::anydescrptr_cast<qel::settings::ODSSettings>(created.back().settings);
        EXPECT_NE(ods, nullptr);
        return *ods;
    }

    qel::testing::SettingsServices m_local;
    qel::testing::FakeRemote m_remote;
    std::filesystem::path m_folder;
};

TEST_F(CreateTaskTest, CreatesATaskOfTheTypeWithItsDefaults) {
    for (const char* type : {"ODS", "Update", "Rollback", "ODFIM", "ContainerScan", "InventoryScan", "OAS"}) {
        SCOPED_TRACE(type);
        // Emptied for each type, so that the size check and back() speak of this round's request
        // alone.
        m_remote.taskManager.created.clear();
        const qel::CommandResult result = Run({"--create-task", "MyScan", "--type", type});
        EXPECT_EQ(result.text, "The task has been created (task ID: 17)\n");
        EXPECT_EQ(result.code, 0);
        ASSERT_EQ(m_remote.taskManager.created.size(), 1u);
        const qel::core::TaskInfo& task = m_remote.taskManager.created.back();
        // The request carries no id: the service assigns it, and the 17 in the text is the id the
        // fake answers with until a test sets createdId.
        EXPECT_EQ(task.taskId, 0u);
        EXPECT_EQ(task.taskName, u"MyScan");
        EXPECT_EQ(task.taskType, ozu::text::NativeToUtf16(type));
        EXPECT_EQ(task.taskState, qel::types::TaskState::Unknown);
        EXPECT_TRUE(task.displayName.empty());
        // The expected settings come from the same defaults function the type and name would
        // select, and only the kind of settings is compared here, not their values.
        ozu::any_struct_t defaults;
        ASSERT_EQ(qel::tools::MakeDefaultTaskSettings(m_local.Locator(), u"MyScan", task.taskType, defaults),
                  ozu::sOk);
        ASSERT_NE(task.settings.meta(), nullptr);
        EXPECT_EQ(task.settings.meta()->id, defaults.meta()->id);
    }
    // The name selects the defaults.
    m_remote.taskManager.created.clear();
    // With this name the ODS defaults have High priority, while the merge test below gets Normal
    // for MyScan.
    Run({"--create-task", "Scan_File", "--type", "ODS"});
    EXPECT_EQ(CreatedScan().scanPriority, qel::types::ScanPriority::High);

    // A positive result is a creation too, and the command's result.
    m_remote.taskManager.requestResult = 1;
    // This is the largest 64-bit id, 2^64 - 1; treated as a signed number anywhere on its way to
    // the text, it would be printed as -1.
    m_remote.taskManager.createdId = 18446744073709551615u;
    const qel::CommandResult positive = Run({"--create-task", "Other", "--type", "ODS"});
    EXPECT_EQ(positive.text, "The task has been created (task ID: 18446744073709551615)\n");
    EXPECT_EQ(positive.code, 1);
}

// Both files describe one scan area with one mask. The numbered ini names, such as
// ScanScope.item_0000 and AreaMask.item_0000, stand for the first elements of the JSON lists. The
// second command line also puts --file before --type, which must make no difference.
TEST_F(CreateTaskTest, MergesTheSettingsFileIntoTheDefaults) {
    const std::string ini = Write("scope.ini",
                                  "TimeLimit=30\n"
                                  "[ScanScope.item_0000]\n"
                                  "Path=/data\n"
                                  "UseScanArea=Yes\n"
                                  "AreaMask.item_0000=*.txt\n");
    const std::string json = Write(
        "scope.json",
        R"({"TimeLimit": 30, "ScanScope": [{"Path": "/data", "UseScanArea": "Yes", "AreaMask": ["*.txt"]}],
            "ExcludedFromScanScope": []})");
    for (const std::vector<const char*>& words :
         {std::vector<const char*>{"--create-task", "MyScan", "--type", "ODS", "--file", ini.c_str()},
          std::vector<const char*>{"--create-task", "MyScan", "--file", json.c_str(), "--type", "ODS",
                                   "--json"}}) {
        // Word 5 is the ini path in the first command line and ODS in the second, which is enough
        // to tell them apart in a failure message.
        SCOPED_TRACE(words[5]);
        m_remote.taskManager.created.clear();
        EXPECT_EQ(Run(words).code, 0);
        const qel::settings::ODSSettings& ods = CreatedScan();
        EXPECT_EQ(ods.scan.timeLimit, 30u);
        // One area, not two: the area from the file takes the place of the default scope instead
        // of being added to it.
        ASSERT_EQ(ods.scope.areas.size(), 1u);
        EXPECT_EQ(ods.scope.areas[0].path, "/data");
        EXPECT_TRUE(ods.scope.areas[0].use);
        ASSERT_EQ(ods.scope.areas[0].area_mask.size(), 1u);
        EXPECT_EQ(ods.scope.areas[0].area_mask[0], "*.txt");
        // Values and lists the file does not name keep their defaults; the lists it names replace
        // the default ones, so the file describes those whole.
        EXPECT_EQ(ods.scan.secondAction, qel::types::Action::Skip);
        EXPECT_EQ(ods.scanPriority, qel::types::ScanPriority::Normal);
        ASSERT_EQ(ods.deviceNameMasks.size(), 1u);
        EXPECT_EQ(ods.deviceNameMasks[0], "/**");
    }
}

TEST_F(CreateTaskTest, RelativeFilesAreReadInTheWorkingDirectory) {
    Write("s.json", R"({"ScanScope": [{"Path": "/json", "UseScanArea": "Yes", "AreaMask": ["*"]}]})");
    Write("f.ini", "[ScanScope.item_0000]\nPath=/ini\nUseScanArea=Yes\nAreaMask.item_0000=*\n");
    // The working directory belongs to the whole process, and m_folder is removed after the test,
    // so the earlier directory is kept to be put back.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(m_folder);
    // The first case also shows that shortened options are accepted: --ty for --type and --f for
    // --file. Each file names a different path, so the path in the request tells which one was
    // read.
    const struct {
        std::vector<const char*> words;
        const char* path;
    } cases[] = {
        {{"--create-task", "t", "--ty", "ODS", "--f", "s.json", "--json"}, "/json"},
        // Two dashes name --file while it has no value, then --type.
        {{"--create-task", "t", "--", "f.ini", "--", "ODS"}, "/ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        m_remote.taskManager.created.clear();
        EXPECT_EQ(Run(c.words).code, 0);
        ASSERT_EQ(CreatedScan().scope.areas.size(), 1u);
        EXPECT_EQ(CreatedScan().scope.areas[0].path, c.path);
    }
    std::filesystem::current_path(previous);
}

// Each case must fail on the client's side, before a creation request is sent. The type is checked
// before the file: the first case has both a wrong type and a missing file, and the type is what
// gets reported. Types are also case-sensitive, as 'ods' is unknown.
TEST_F(CreateTaskTest, UnknownTypesAndBadFilesNeverReachTheService) {
    const std::string missing = (m_folder / "missing.ini").string();
    const std::string folder = m_folder.string();
    const std::string ini = Write("scope.ini", "[ScanScope.item_0000]\nPath=/data\n");
    const std::string link = (m_folder / "link.ini").string();
    // The link leads to an existing file and is refused all the same, with the message used for a
    // missing file; a folder gets that message too.
    std::filesystem::create_symlink(ini, link);
    // One line without an equals sign refuses the whole file, although the line before it is
    // valid.
    const std::string noPair = Write("nopair.ini", "TimeLimit=30\njunk\n");
    const std::string unknown = Write("unknown.ini", "Bogus=1\nTimeLimit=30\n");
    const std::string badValue = Write("bad.ini", "TimeLimit=abc\n");
    // The value holds an escape and a bell character. The message must show them as the visible
    // texts \x1b and \a rather than send them to the terminal.
    const std::string controlValue = Write("control.ini", "TimeLimit=a\033]0;t\a\n");
    const std::string notJson = Write("bad.json", "{\"TimeLimit\": ");
    const std::string json = Write("true.json", R"({"ScanScope": [{"UseScanArea": true}]})");
    // The words point into the strings declared above, which therefore have to outlive this table.
    // In the second case '-x' follows --type and is taken as its value, not as an option.
    const struct {
        std::vector<const char*> words;
        Refusal refusal;
        std::string text;
    } cases[] = {
        {{"--create-task", "t", "--type", "ods", "--file", missing.c_str()},
         Refusal::TaskManagement,
         "Unknown task type 'ods'"},
        {{"--create-task", "t", "--type", "-x"}, Refusal::TaskManagement, "Unknown task type '-x'"},
        {{"--create-task", "t", "--type", "O\033[2JDS"},
         Refusal::TaskManagement,
         "Unknown task type 'O\\x1b[2JDS'"},
        {{"--create-task", "t", "--type", "ODS", "--file", missing.c_str()},
         Refusal::Settings,
         "File does not exist"},
        {{"--create-task", "t", "--type", "ODS", "--file", folder.c_str()},
         Refusal::Settings,
         "File does not exist"},
        {{"--create-task", "t", "--type", "ODS", "--file", link.c_str()},
         Refusal::Settings,
         "File does not exist"},
        {{"--create-task", "t", "--type", "ODS", "--file", ini.c_str(), "--json"},
         Refusal::Settings,
         "Could not read settings from file '" + ini + "'"},
        {{"--create-task", "t", "--type", "ODS", "--file", notJson.c_str(), "--json"},
         Refusal::Settings,
         "Could not read settings from file '" + notJson + "'"},
        {{"--create-task", "t", "--type", "ODS", "--file", noPair.c_str()},
         Refusal::Settings,
         "Could not read settings from file '" + noPair + "'"},
        {{"--create-task", "t", "--type", "ODS", "--file", unknown.c_str()},
         Refusal::Settings,
         "Unsupported setting 'Bogus'"},
        {{"--create-task", "t", "--type", "ODS", "--file", badValue.c_str()},
         Refusal::Settings,
         "Invalid value 'abc' for 'TimeLimit'"},
        {{"--create-task", "t", "--type", "ODS", "--file", controlValue.c_str()},
         Refusal::Settings,
         "Invalid value 'a\\x1b]0;t\\a' for 'TimeLimit'"},
        // Truth values are Yes and No in files of either form.
        {{"--create-task", "t", "--type", "ODS", "--file", json.c_str(), "--json"},
         Refusal::Settings,
         "Invalid value 'true' for 'ScanScope.item_0000.UseScanArea'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        qel::testing::ExpectRefusal([&] { Run(c.words); }, c.refusal, c.text);
    }
    // Checked once after all the cases: none of them created a task or kept a reference to the
    // task manager.
    EXPECT_TRUE(m_remote.taskManager.created.empty());
    EXPECT_EQ(m_remote.taskManager.References(), 0u);
}

// A known code gets a text of its own, and the rest are shown as a signed 32-bit number:
// 0x80000045 is 2147483717 unsigned, and less 2^32 that gives -2147483579.
TEST_F(CreateTaskTest, RefusalsOfTheService) {
    const struct {
        uint32_t code;
        const char* type;
        Refusal refusal;
        const char* text;
    } cases[] = {
        {0x80000067, "ODS", Refusal::TaskManagement, "Task 'MyScan' (task ID: 5) already exists"},
        {0x80000046, "OAS", Refusal::TaskManagement, "Task with type 'OAS' cannot be created"},
        {0xAD280003, "ODS", Refusal::BlockedByPolicy, "Creating tasks is blocked by policy"},
        {0xAD280008, "ODS", Refusal::InvalidResult, "Could not create task"},
        {0x80000045, "ODS", Refusal::InvalidResult, "Unknown Error(-2147483579)"},
        {0x8000004B, "ODS", Refusal::InvalidResult, "Unknown Error(-2147483573)"},
    };
    m_remote.taskManager.createdId = 5;  // the existing task's id, for an existing name
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        m_remote.taskManager.requestResult = static_cast<result_t>(c.code);
        qel::testing::ExpectRefusal(
            [&] {
                Run({"--create-task", "MyScan", "--type", c.type});
            },
            c.refusal, c.text, c.code);
    }
}

// A failed validation wins over the result of the request. Code 0 would otherwise mean success,
// and 0x80000046 would otherwise say that the type cannot be created; both must end in the
// validation messages, in their order and one to a line.
TEST_F(CreateTaskTest, SettingsTheServiceRefusesAreShownWhateverItReturns) {
    auto& validation = m_remote.taskManager.createValidation;
    validation.result = ozu::eFail;
    // The parameter 9999 is filled into the first message's text; the second message takes none.
    validation.messages.push_back(
        {qel::Msg::TimeLimitShouldNotBeGreaterThan1, {{ozu::types::string8_t("9999"), {}}}});
    validation.messages.push_back({qel::Msg::ScanTaskMustContainAtLeastOneActiveScanArea, {}});
    for (const uint32_t code : {0x00000000u, 0x80000046u}) {
        m_remote.taskManager.requestResult = static_cast<result_t>(code);
        qel::testing::ExpectRefusal(
            [&] {
                Run({"--create-task", "MyScan", "--type", "ODS"});
            },
            Refusal::Settings,
            "Maximum scan time must not exceed '9999'\n" +
                qel::TranslationInnards::Tr(qel::Msg::ScanTaskMustContainAtLeastOneActiveScanArea, 0));
    }
    // Warnings do not stop the creation.
    validation.result = 1;
    // The loop left a failing code here, so it has to be reset. The two messages are still in the
    // list, which shows that a positive validation result lets the task through despite them.
    m_remote.taskManager.requestResult = ozu::sOk;
    EXPECT_EQ(Run({"--create-task", "MyScan", "--type", "ODS"}).code, 0);
}

}  // namespace
