// The status report command against a fake service: the whole report as written, the values of a
// service that knows little, the stored-event query behind the scan dates, the failures that leave an
// existing report whole, and the paths it refuses or follows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/msg.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "remote_actions/status/oms_info.h"
#include "tests/remote_actions/fake_service.h"
#include "tests/support/fake_locator.h"

namespace {

namespace fs = std::filesystem;
using namespace qel::remote_actions;
using qel::testing::FakeAppInfoProvider;
using qel::testing::FakeEventStore;
using qel::testing::FakeThreatsInfoProvider;
using ::testing::HasSubstr;

// 2024-03-01 12:00:00 UTC.
constexpr std::int64_t kMarch = 1709294400;

// Turns Unix seconds into framework ticks. Zero gives the epoch itself, and a negative number
// gives a time before it.
constexpr ozu::datetime_t Ticks(std::int64_t seconds) {
    return ozu::datetime::kPosixEpochTicks + seconds * ozu::datetime::kTicksPerSecond;
}

// A stop of a scan task at the time, as the store gives it back.
qel::Event Stop(std::int64_t date) {
    qel::Event event(qel::types::EventName::TaskStateChanged, qel::types::DangerLevel::Informational,
                     qel::types::Initiator::Product);
    // The event's date is in Unix seconds, unlike the tick values used for the databases and the
    // threats.
    event.date = date;
    return event;
}

// The condition list as the event store reads it: groups and connectors, and each condition as
// column, operator and value.
std::string Expression(const qel::QueryFilter& filter) {
    // Flattens the filter into one line, so that a test can compare the grouping along with the
    // conditions. Nothing is put between column, operator and value, which gives pieces such as
    // EventType=1.
    std::string text;
    for (const qel::ExpressionToken& token : qel::ConditionExpression(filter.conditions)) {
        switch (token.kind) {
            case qel::ExpressionToken::Open:
                text += "(";
                break;
            case qel::ExpressionToken::Close:
                text += ")";
                break;
            case qel::ExpressionToken::Join:
                text += token.connector == qel::Connector::And ? " AND " : " OR ";
                break;
            case qel::ExpressionToken::Condition: {
                // The token carries only a position, so it must be looked up in the same condition
                // list the expression was built from.
                const qel::QueryRecord& condition = filter.conditions[token.index];
                text += ozu::text::Utf16ToMultibyte(condition.column) +
                        ozu::text::Utf16ToMultibyte(condition.op) +
                        ozu::types::VariantToString(condition.value);
                break;
            }
        }
    }
    return text;
}

// Builds a threat whose other fields are fixed, so that entries differ only in id, path and time.
// The time is in framework ticks.
qel::ThreatsInfoEntry Threat(const char16_t* id, const char16_t* path, std::uint64_t time) {
    qel::ThreatsInfoEntry threat;
    threat.type = u"Virware";
    threat.threatId = id;
    threat.path = path;
    threat.action = u"Quarantined";
    threat.componentId = u"Scan_My_Computer";
    threat.state = u"Active";
    threat.time = time;
    return threat;
}

// The fixture for the status report, which goes to a file and not into the command's result. Each
// test gets a folder of its own and a service with working fakes, then changes the fakes, calls
// Run and reads the file back. Entries shows whether the run left other files beside it.
class OmsInfoTest : public ::testing::Test {
protected:
    // The sign in a TZ value counts westwards, so the minus puts the zone east of UTC. The
    // folder's name is already set here, since members are initialized before the constructor's
    // body runs.
    OmsInfoTest() {
        // Two hours east of UTC, so that local and UTC dates differ.
        ::setenv("TZ", "UTC-2", 1);
        ::tzset();
        fs::create_directories(folder);
        remote.Offer<qel::IAppInfoProvider>(&appInfo)
            .Offer<qel::IEventStorer>(&events)
            .Offer<qel::IQelThreatsInfoProvider>(&threats);
        // The product's name is a message with a parameter, not finished text: the title filled
        // with "1.2" becomes "Vorn 1.2 for Linux" in the report.
        appInfo.info.name.id = qel::Msg::QelProductTitle1;
        qel::TrMessage::Param version;
        version.text = ozu::types::string8_t("1.2");
        appInfo.info.name.params.push_back(version);
        appInfo.info.version = "1.2.3.4";
    }
    ~OmsInfoTest() override { fs::remove_all(folder); }

    qel::CommandResult Run(const std::string& path) { return OmsInfo::Create(&local, path)->Exec(&remote); }
    qel::CommandResult Run() { return Run(report); }

    static std::string Read(const std::string& path) {
        // A file that cannot be opened reads as empty text, so a missing report and an empty one
        // look the same here.
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The folder's entries, to see that nothing but the report is left in it.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    vorn_test::ComponentLocator local;
    qel::testing::FakeRemote remote;
    FakeAppInfoProvider appInfo;
    FakeEventStore events;
    FakeThreatsInfoProvider threats;
    // The process id keeps test processes that run at the same time out of each other's folder.
    // The report's path is built from this member and must stay declared after it.
    const std::string folder =
        (fs::temp_directory_path() / ("oms_info." + std::to_string(::getpid()))).string();
    const std::string report = folder + "/report.json";
};

TEST_F(OmsInfoTest, TheReportHoldsEveryValueInItsPlace) {
    qel::AppInfo& info = appInfo.info;
    info.basesLoaded = 1;
    info.basesReleaseTime = Ticks(kMarch);
    // One day after the release, so that a mix-up of the two dates would show.
    info.basesUpdateTime = Ticks(kMarch + 86400);
    qel::core::TaskInfo protection;
    protection.taskState = qel::types::TaskState::Started;
    remote.taskManager.tasks.push_back(protection);
    // The newest stop of a full scan, and a boot scan after it.
    events.answer = [](const qel::QueryFilter& filter) {
        ozu::types::vector_t<qel::Event> found;
        // The two scan queries differ in length: the full scan has four conditions, and the
        // critical areas scan has six because it names three task types. More than four therefore
        // marks the latter, which gets a stop ten seconds later, 14:00:10.
        found.push_back(Stop(filter.conditions.size() > 4 ? kMarch + 10 : kMarch));
        return found;
    };
    threats.threats.push_back(Threat(u"7", u"/home/a \"b\"\\c\td\x01", Ticks(kMarch)));
    threats.threats.push_back(Threat(u"8", u"/tmp/x", Ticks(kMarch + 3600)));

    const qel::CommandResult result = Run();
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.text, "");
    // The raw string needs its json delimiter, because the text after each "(UTC)" is a quote and
    // would otherwise end it. Databases' dates are in UTC, but scans and threats are in local
    // time: 12:00:00 UTC reads 14:00:00.
    const std::string expected = R"json({
    "Product": {
        "Name": "Vorn 1.2 for Linux",
        "Version": "1.2.3.4"
    },
    "Signature": {
        "Version": "2024-03-01 12:00:00 (UTC)",
        "Latest update date": "2024-03-02 12:00:00 (UTC)"
    },
    "Status": {
        "Real time protection": "Started",
        "AM\/AV engine": "Ready",
        "Last critical areas scan date": "2024-03-01 14:00:10",
        "Last full scan date": "2024-03-01 14:00:00"
    },
    "Threats": [
        {
            "Threat id": "7",
            "ComponentId": "Scan_My_Computer",
            "Date": "2024-03-01 14:00:00",
            "Type": "Virware",
            "Path": "\/home\/a \"b\"\\c\td\u0001",
            "Action": "Quarantined",
            "State": "Active"
        },
        {
            "Threat id": "8",
            "ComponentId": "Scan_My_Computer",
            "Date": "2024-03-01 15:00:00",
            "Type": "Virware",
            "Path": "\/tmp\/x",
            "Action": "Quarantined",
            "State": "Active"
        }
    ]
}
)json";
    EXPECT_EQ(Read(report), expected);
    EXPECT_EQ(remote.taskManager.infoRequests,
              std::vector<ozu::types::string16_t>{u"File_Threat_Protection"});
    // Only the report may remain, so any file used while writing must be gone by the end of the
    // run.
    EXPECT_EQ(Entries(), std::vector<std::string>{"report.json"});
}

TEST_F(OmsInfoTest, WhatTheServiceDoesNotKnowReadsAsNeverEmptyOrUnknown) {
    // No databases, no threats, no stored scan stop; the task cannot be asked about.
    remote.taskManager.infoResult = ozu::eAccessDenied;
    // A task that cannot be asked about does not fail the command: its state reads Unknown and the
    // code stays 0. Databases that are not loaded leave the code at 0 as well.
    ASSERT_EQ(Run().code, 0);
    // With no threats the member is an empty string and not an empty list, so a reader of the
    // report has to expect both types.
    const std::string expected = R"json({
    "Product": {
        "Name": "Vorn 1.2 for Linux",
        "Version": "1.2.3.4"
    },
    "Signature": {
        "Version": "",
        "Latest update date": "Never"
    },
    "Status": {
        "Real time protection": "Unknown",
        "AM\/AV engine": "Not ready",
        "Last critical areas scan date": "Never",
        "Last full scan date": "Never"
    },
    "Threats": ""
}
)json";
    EXPECT_EQ(Read(report), expected);
    // A databases update counts only after the start of 1970.
    struct Case {
        ozu::datetime_t updated;
        const char* shown;
    } cases[] = {
        {ozu::datetime::kPosixEpochTicks, "Never"},
        {Ticks(-1), "Never"},
        {Ticks(1), "1970-01-01 00:00:01 (UTC)"},
    };
    // The epoch itself still counts as never, and one second later is the first time shown. The
    // task stays refused in these runs, which does not touch the line looked for.
    for (const Case& c : cases) {
        appInfo.info.basesUpdateTime = c.updated;
        ASSERT_EQ(Run().code, 0);
        EXPECT_THAT(Read(report), HasSubstr("\"Latest update date\": \"" + std::string(c.shown) + "\""));
    }
}

TEST_F(OmsInfoTest, TheScanDatesAskForTheProductsLatestStopOfTheTaskTypes) {
    ASSERT_EQ(Run().code, 0);
    // Each run asks the store twice, first for the full scan and then for the critical areas. The
    // count is asserted because the filters are read by index below.
    ASSERT_EQ(events.filters.size(), 2u);
    // The part both queries share ends inside the group of task types. That inner group keeps the
    // OR between the types from loosening the conditions joined by AND.
    const std::string common = "((EventType=1 AND TaskState=6 AND Initiator=2 AND (";
    EXPECT_EQ(Expression(events.filters[0]), common + "TaskType=ODS)))");
    EXPECT_EQ(Expression(events.filters[1]),
              common + "TaskType=ODS OR TaskType=BootScan OR TaskType=MemoryScan)))");
    // Newest first with a limit of one makes the store return just the latest stop, so the command
    // need not search a list for it.
    for (const qel::QueryFilter& filter : events.filters) {
        EXPECT_EQ(filter.limit, 1u);
        EXPECT_EQ(filter.offset, 0u);
        EXPECT_EQ(filter.lastCount, 0u);
        EXPECT_EQ(filter.orderBy, u"Date Desc");
    }
}

TEST_F(OmsInfoTest, AFailureToGatherLeavesTheExistingReportAsItWas) {
    struct Case {
        const char* name;
        // The change is kept as a function because it must happen inside the loop, one case at a
        // time, after the old report has been written.
        std::function<void()> breakService;
        const char* text;
        result_t code;
    } cases[] = {
        {"no application info", [this] { remote.Refuse<qel::IAppInfoProvider>(); },
         "Cannot get AppInfoProvider", ozu::eNoInterface},
        {"application info fails", [this] { appInfo.result = ozu::eFail; }, "Cannot get application info",
         ozu::eFail},
        {"no task manager", [this] { remote.Refuse<qel::IQelTaskManager>(); }, "Cannot get TaskManager",
         ozu::eNoInterface},
        {"no event store", [this] { remote.Refuse<qel::IEventStorer>(); }, "Cannot get IEventStorer",
         ozu::eNoInterface},
        {"no threats", [this] { remote.Refuse<qel::IQelThreatsInfoProvider>(); },
         "Cannot get IQelThreatsInfoProvider", ozu::eNoInterface},
        {"threats refused", [this] { threats.result = ozu::eAccessDenied; }, "Cannot get info about threats",
         ozu::eAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a temporary that closes at the end of the statement, so the old text is on
        // disk before the command runs.
        std::ofstream(report) << "old";
        c.breakService();
        try {
            Run();
            ADD_FAILURE() << "ran";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_THAT(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription()), HasSubstr(c.text));
            EXPECT_EQ(e.GetResult(), c.code);
        }
        // The old text must survive wherever the gathering stops, so the report may be touched
        // only once every value has been collected.
        EXPECT_EQ(Read(report), "old");
        EXPECT_EQ(Entries(), std::vector<std::string>{"report.json"});
        // Everything answers again for the next case.
        remote.Offer<qel::IAppInfoProvider>(&appInfo)
            .Offer<qel::IQelTaskManager>(&remote.taskManager)
            .Offer<qel::IEventStorer>(&events)
            .Offer<qel::IQelThreatsInfoProvider>(&threats);
        // The service's offers are restored above, but the fakes keep their own results, so a
        // failure set by one case would carry over into the next without this.
        appInfo.result = ozu::sOk;
        threats.result = ozu::sOk;
    }

    // Unreadable stored events, and a threat time without a local date, end the command as well.
    events.result = static_cast<result_t>(0x8000004B);
    // The store is reachable here but its query fails. That has an exception and a message of its
    // own, apart from the missing store in the table, and the exception keeps the store's code.
    try {
        Run();
        ADD_FAILURE() << "ran";
    } catch (const ActionInvalidResultException& e) {
        EXPECT_STREQ(e.what(),
                     "Could not read events from storage. (See 'EventsStoragePath' in --get-app-settings).");
        EXPECT_EQ(e.Code(), events.result);
    }
    // The store has to answer again, so that the run can only end on the threat added next.
    events.result = ozu::sOk;
    // The value is 2 to the power of 63, one more than a signed 64-bit number can hold. The error
    // comes from turning it into a date, so no service result is involved.
    threats.threats.push_back(Threat(u"1", u"/a", std::uint64_t{1} << 63));
    EXPECT_THROW(Run(), ozu::datetime::TimeSystemError);
    EXPECT_EQ(Read(report), "old");
    EXPECT_EQ(Entries(), std::vector<std::string>{"report.json"});
}

TEST_F(OmsInfoTest, AFolderIsRefusedBeforeTheServiceIsAsked) {
    try {
        Run(folder);
        ADD_FAILURE() << "ran";
    } catch (const InvalidPathException& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid path to file: '" + folder + "'");
    }
    // No interface was fetched, so the path is checked before any gathering starts.
    EXPECT_EQ(remote.Fetches(), 0);
}

TEST_F(OmsInfoTest, TheReportReplacesAFileWholeRefusesALinkAndNeedsAFolderToWriteIn) {
    const std::string target = folder + "/target.json";
    std::ofstream(target) << "old";
    // The link points to an ordinary file that could be written, so the refusal is due to the link
    // alone. The target's unchanged text shows that it was not followed.
    fs::create_symlink(target, report);
    try {
        Run();
        ADD_FAILURE() << "written through a link";
    } catch (const InvalidPathException& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid path to file: '" + report + "'");
    }
    EXPECT_EQ(Read(target), "old");
    // This removes the link and not its target, which is why target.json is still listed further
    // down.
    fs::remove(report);

    // A file there is replaced by the owner's own.
    std::ofstream(report) << "old";
    // The old file is opened to everyone, so that the narrow permissions afterwards prove they
    // were not taken over from it: 0777 becomes 0600.
    fs::permissions(report, fs::perms::all);
    ASSERT_EQ(Run().code, 0);
    EXPECT_THAT(Read(report), HasSubstr("\"Product\": {"));
    EXPECT_EQ(fs::status(report).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"report.json", "target.json"}));

    // A missing parent folder is not created. The exception type is the same as for a folder or a
    // link, but the message speaks of writing and has no quotes around the path.
    const std::string nowhere = folder + "/missing/report.json";
    try {
        Run(nowhere);
        ADD_FAILURE() << "ran";
    } catch (const InvalidPathException& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write to file: " + nowhere);
    }
}

}  // namespace
