// The application information command against a fake provider: the rows and their values, the
// groups and the alignment of the text, the JSON members, and the result code of each state.

#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "remote_actions/status/app_info.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;

// 2024-03-01 12:00:00 UTC in framework ticks.
constexpr ozu::datetime_t kMarch =
    ozu::datetime::kPosixEpochTicks + 1709294400LL * ozu::datetime::kTicksPerSecond;

// The fixture for the application information report. A test fills the record in provider.info,
// calls Run for the text or the JSON form, and checks whole reports, or single rows through Value.
// Remote and provider are shared by the runs of one test, so fields set for one run stay set for
// the next, while the command is created anew each time.
class AppInfoTest : public ::testing::Test {
protected:
    // The report shows local times, so the zone is fixed before the first run. The setting belongs
    // to the whole process and is not put back afterwards.
    AppInfoTest() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        remote.Offer<qel::IAppInfoProvider>(&provider);
    }

    qel::CommandResult Run(bool json = false) { return AppInfo::Create(&local, json)->Exec(&remote); }

    // The value of the row whose line starts with the label, as the text report has it.
    static std::string Value(const std::string& text, const std::string& label) {
        // This takes the first match anywhere in the report, so a label must not also be the end
        // of an earlier label.
        const size_t at = text.find(label + ":");
        if (at == std::string::npos) {
            return "<missing>";
        }
        const size_t end = text.find('\n', at);
        // Values start at column 44: the label with its colon is padded to 43 characters and a
        // space follows. Only the first line of a value is returned, so a second line has to be
        // looked for in the whole text.
        return text.substr(at + 44, end - at - 44);
    }

    vorn_test::ComponentLocator local;
    qel::testing::FakeRemote remote;
    qel::testing::FakeAppInfoProvider provider;
};

TEST_F(AppInfoTest, TheDefaultRecordGivesTheGroupedAlignedReport) {
    provider.info.version = "1.2.3.4";
    const qel::CommandResult result = Run();
    // The code for databases that are not loaded, which the default record reports as None. With
    // basesLoaded at 1 and no restart pending, the code is 0.
    EXPECT_EQ(result.code, 0x2D280043);
    const std::string component = "Unavailable due to internal issue";
    std::string expected;
    // Builds a row from the rule itself: "Name" gets 38 spaces of padding and then one more. A
    // label may have at most 42 characters, since the unsigned subtraction would wrap beyond that.
    // The label of the last run date has exactly 42 and gets no padding.
    auto row = [&](const std::string& label, const std::string& value) {
        expected += label + ":" + std::string(42 - label.size(), ' ') + " " + value + "\n";
    };
    row("Name", qel::tr(provider.info.name));
    row("Version", "1.2.3.4");
    row("Policy", "Not applied");
    expected += "\n";
    row("Storage state", "No time limit for objects in Storage");
    row("Storage space usage", "Storage size is unlimited");
    expected += "\n";
    row("Last run date of the Scan_My_Computer task", "Never run");
    expected += "\n";
    row("Last release date of databases", "N/A");
    row("Application databases loaded", "None");
    expected += "\n";
    row("Ixa usage", "Off");
    expected += "\n";
    // Each component forms a group of its own, with an empty line after it. The order is that of
    // the record's components array, whose first four entries the next test sets by index.
    for (const char* label : {"File Threat Protection", "Container Monitoring", "System Integrity Monitoring",
                              "Firewall Management", "Encryption Guard", "Web Threat Protection",
                              "Device Control", "Removable Drives Scan", "Network Threat Protection",
                              "Behavior Detection", "Application Control"}) {
        row(label, component);
        expected += "\n";
    }
    row("Application update state", "N/A");
    EXPECT_EQ(result.text, expected);
}

TEST_F(AppInfoTest, StorageModesAndComponentStatesHaveTheirTexts) {
    qel::AppInfo& info = provider.info;
    info.basesLoaded = 1;
    info.basesReleaseTime = kMarch;
    // The scan time is in Unix seconds while the databases' release time above is in framework
    // ticks. Both stand for the same moment and must print alike.
    info.fullScanTime = 1709294400;
    // Zero in the two modes brings out the fill percentage and the next deletion date, where the
    // default record reports no limits.
    info.storageSizeMode = 0;
    info.storageTtlMode = 0;
    info.storageEmpty = false;
    info.storageNextDeletionTime = kMarch;
    info.policyState = 7;
    info.ixaState = 2;
    // With 1 as the second value, the first one decides between running and stopped. The values 10
    // and 4 have texts of their own, which show even though the first value is true.
    info.components[0] = {true, 1};
    info.components[1] = {false, 1};
    info.components[2] = {true, 10};
    info.components[3] = {true, 4};
    const std::string text = Run().text;
    EXPECT_EQ(Value(text, "Storage state"), "The oldest object will be deleted 2024-03-01 12:00:00");
    EXPECT_EQ(Value(text, "Storage space usage"), "0% of Storage is filled");
    EXPECT_EQ(Value(text, "Last run date of the Scan_My_Computer task"), "2024-03-01 12:00:00");
    EXPECT_EQ(Value(text, "Last release date of databases"), "2024-03-01 12:00:00");
    EXPECT_EQ(Value(text, "Application databases loaded"), "Yes");
    EXPECT_EQ(Value(text, "Ixa usage"), "Without statistics sharing");
    // A policy state without a text keeps its row with an empty value: 7 characters of label and
    // colon, 36 spaces of padding and the separating space make 44.
    EXPECT_NE(text.find("Policy:" + std::string(36, ' ') + " \n"), std::string::npos) << text;
    EXPECT_EQ(Value(text, "File Threat Protection"), "Available and running");
    EXPECT_EQ(Value(text, "Container Monitoring"), "Available and stopped");
    EXPECT_EQ(Value(text, "System Integrity Monitoring"), "Not available in container environment");
    EXPECT_EQ(Value(text, "Firewall Management"), "Unavailable due to databases issue");

    // An empty storage overrides both modes, so the two rows show the same text in place of a date
    // and a percentage.
    info.storageEmpty = true;
    const std::string empty = Run().text;
    EXPECT_EQ(Value(empty, "Storage state"), "No objects in Storage");
    EXPECT_EQ(Value(empty, "Storage space usage"), "No objects in Storage");
}

TEST_F(AppInfoTest, UpdateStatesGiveTheirTextsAndCodes) {
    struct Case {
        std::uint32_t basesLoaded, state;
        bool reboot;
        const char* command;
        const char* value;
        result_t code;
    } cases[] = {
        {1, 1, false, "", "No application updates available", 0},
        {1, 2, false, "", "Application update is ready to install: 2.0.0.1.", 0},
        {1, 3, false, "", "Application update installation completed. Restart the application.", 0x2D28004B},
        {1, 3, false, "restart-it",
         "Application update installation completed. Restart the application by running the 'restart-it' "
         "command.",
         0x2D28004B},
        {1, 3, true, "restart-it", "Application update installation completed. Restart the operating system.",
         0x2D28004C},
        {1, 4, false, "", "An error occurred while installing the application update '2.0.0.1'.", 0},
        {1, 5, false, "", "The cryptossl module has been updated. Restart the application.", 0x2D28004B},
        {1, 7, false, "", "N/A", 0},
        {0, 3, true, "", "Application update installation completed. Restart the operating system.",
         0x2D280043},
    };
    // Every field is set again in each round because the record is shared. A pending reboot wins
    // over a restart command, in text and code. Databases that are not loaded win over both in the
    // code only: the last row still asks for a restart of the operating system but returns
    // 0x2D280043.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        provider.info.basesLoaded = c.basesLoaded;
        provider.info.updateState = c.state;
        provider.info.rebootRequired = c.reboot;
        provider.info.restartCommand = c.command;
        provider.info.updateVersion = "2.0.0.1";
        const qel::CommandResult result = Run();
        EXPECT_EQ(Value(result.text, "Application update state"), c.value);
        EXPECT_EQ(result.code, c.code);
    }
    // State 2 has a second line, which Value cut off in the loop. It is indented by 44 spaces to
    // stand under the first line's value.
    provider.info.updateState = 2;
    EXPECT_NE(
        Run().text.find("2.0.0.1.\n" + std::string(44, ' ') + "Run 'vorn-control --update-application'\n"),
        std::string::npos);
}

TEST_F(AppInfoTest, ACrashAddsTheLastRowInTextAndJson) {
    provider.info.crashDumpGenerated = true;
    provider.info.policyState = 7;
    provider.info.updateState = 2;
    provider.info.updateVersion = "2.0.0.1";
    const std::string text = Run().text;
    // The first line break ends the row before, and the second is the empty line between groups.
    // The label and its colon take 24 characters, so 19 spaces and the separator reach column 44.
    const std::string last = "\n\nApplication is unstable:" + std::string(19, ' ') +
                             " Application crashed. A dump file was generated.\n";
    // Without this check a shorter text would make the unsigned difference below wrap, and substr
    // would throw.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    const qel::CommandResult json = Run(true);
    EXPECT_EQ(json.code, 0x2D280043);
    Json::Value report;
    ASSERT_TRUE(Json::Reader().parse(json.text, report));
    EXPECT_EQ(report["Application is unstable"].asString(),
              "Application crashed. A dump file was generated.");
    // In JSON the two lines are joined by a bare line break, as the indentation belongs to the
    // text form alone.
    EXPECT_EQ(report["Application update state"].asString(),
              "Application update is ready to install: 2.0.0.1.\nRun 'vorn-control --update-application'");
    EXPECT_FALSE(report.isMember("Policy"));  // empty values are left out
    // The text form would have 22 rows: nine up to the Ixa usage, eleven components, the update
    // state and the crash. The empty policy takes one away.
    EXPECT_EQ(report.size(), 21u);
    // Parsing and writing the report again must give the same characters, which pins the styled
    // layout and the member order as well as the values.
    EXPECT_EQ(json.text, Json::StyledWriter().write(report));
}

TEST_F(AppInfoTest, AProviderFailureIsThrownWithItsCode) {
    provider.result = ozu::eAccessDenied;
    try {
        Run();
        FAIL() << "no exception";
    } catch (const ozu::CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
    }
    // Nothing is offered on this second service, so the command fails on getting the provider,
    // before there is a record to report.
    qel::testing::FakeRemote bare;
    EXPECT_THROW(AppInfo::Create(&local, false)->Exec(&bare), ozu::CheckResultFailedException);
}

}  // namespace
