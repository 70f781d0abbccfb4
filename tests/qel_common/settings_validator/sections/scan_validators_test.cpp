/*
 * Runs the scan validators over tables of records: each record builds its settings in memory,
 * calls one validator and compares the result code and the messages with those expected. The small
 * builders at the top make areas, exclusions, scopes and expected messages, so that a record shows
 * only what differs from a passing one. Many records hold a second fault that must go unreported,
 * which fixes the order of the checks and the point where they end. The validators get a null
 * service locator here, so these checks must work without services. A warning gives sFalse and a
 * refusal gives eFail or eInvalidArgument.
 */
#include "qel_common/settings_validator/sections/scan_validators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/sections/ods_validator.h"
#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::validators {
namespace {

using qel::settings::ScanArea;
using qel::settings::ScanExclusion;
using qel::settings::ScanScope;
using qel::types::Action;
using test::ExpectedMessage;
using test::ExpectedMessages;
using test::ExpectMessages;

// The missing-path records need a path that exists on no machine running the tests. It is absolute
// on purpose, since a relative one would be refused instead of giving the warning.
constexpr char kMissing[] = "/nonexistent-vorn-path";

// Clears the masks first, so the area holds exactly those passed, whatever a new ScanArea starts
// with. Passing use as false makes an area that does not count as active.
ScanArea Area(const char* path, bool use = true, std::vector<std::string> masks = {"*"}) {
    ScanArea area;
    area.path = path;
    area.use = use;
    area.area_mask.clear();
    for (const auto& mask : masks) {
        area.area_mask.push_back(ozu::types::string8_t(mask.c_str()));
    }
    return area;
}

// Adds the "*" mask without clearing the list, so a fault reported for such an exclusion comes
// from its path.
ScanExclusion Exclusion(const char* path) {
    ScanExclusion exclusion;
    exclusion.path = path;
    exclusion.area_mask.push_back(ozu::types::string8_t("*"));
    return exclusion;
}

ScanScope Scope(std::vector<ScanArea> areas, std::vector<ScanExclusion> exclusions = {}) {
    ScanScope scope;
    for (auto& area : areas) {
        scope.areas.push_back(area);
    }
    for (auto& exclusion : exclusions) {
        scope.exclusions.push_back(exclusion);
    }
    return scope;
}

// The same message serves for named areas such as AllShared when the filter of a section does not
// let them through, although its text speaks of absolute paths. In the tables it comes with
// eInvalidArgument, not eFail.
ExpectedMessage NotAllowed(const std::string& path) {
    return {Msg::IncorrectSettingsPathShouldBeAbsolute1,
            {path},
            "Incorrect settings: Path '" + path + "' must be absolute"};
}

const ExpectedMessage kNoActiveArea{
    Msg::ScanTaskMustContainAtLeastOneActiveScanArea, {}, "Task must contain at least one active scan scope"};
// A warning only: records expecting it have the result sFalse. It is built from kMissing, so the
// path and the message cannot drift apart.
const ExpectedMessage kMissingPath{
    Msg::PathDoesNotExist1, {kMissing}, std::string("Path '") + kMissing + "' does not exist"};

// The arguments are the name of the setting, then the action as text, in the order the message
// formats them.
ExpectedMessage Unsupported(const std::string& setting, const std::string& value) {
    return {
        Msg::UnsupportedAction2, {setting, value}, "Unsupported '" + setting + "' value: '" + value + "'"};
}

// The limits are inclusive: 9999 and 999999 pass together in the first record, and one more of
// either is refused.
TEST(ScanSettingsTest, ChecksTheTimeLimitFirstThenTheSizeLimitThenTheMasks) {
    struct Case {
        uint64_t timeLimit;
        uint64_t sizeLimit;
        const char* mask;
        result_t result;
        ExpectedMessages messages;
    };
    // The second record breaks both limits, 10000 over 9999 and 10000000 over 999999, yet expects
    // only the time message, so the check must end at the first fault. The last one keeps both
    // limits and fails on the slash in its mask.
    const Case cases[] = {
        {9999, 999999, "*.log", ozu::sOk, {}},
        {10000,
         10000000,
         "*.log",
         ozu::eFail,
         {{Msg::TimeLimitShouldNotBeGreaterThan1, {"9999"}, "Maximum scan time must not exceed '9999'"}}},
        {9999,
         1000000,
         "*.log",
         ozu::eFail,
         {{Msg::SizeLimitShouldNotBeGreaterThan1,
           {"999999"},
           "Size limit must not exceed '999999' megabytes"}}},
        {9999,
         999999,
         "dir/*.log",
         ozu::eFail,
         {{Msg::IncorrectExclusionMask1, {"dir/*.log"}, "Incorrect exclusion scope mask: 'dir/*.log'"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.timeLimit) + " " + std::to_string(c.sizeLimit) + " " + c.mask);
        qel::settings::ScanSettings settings;
        settings.timeLimit = c.timeLimit;
        settings.sizeLimit = c.sizeLimit;
        settings.excludeMasks.push_back(ozu::types::string8_t(c.mask));
        ValidationMessages messages;
        EXPECT_EQ(ValidateScanSettings(nullptr, settings, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
}

TEST(ScanScopeTest, NeedsOneUsedAreaAndWarnsOfMissingPaths) {
    const FilesystemTypeFilter any = [](qel::types::FilesystemType::Type) { return true; };
    // Refuses a single type, so in the table AllShared is the named area that fails while "/"
    // passes. The call below hands it over both for the areas and for the exclusions.
    const FilesystemTypeFilter noShared = [](qel::types::FilesystemType::Type type) {
        return type != qel::types::FilesystemType::AllShared;
    };
    struct Case {
        const char* name;
        ScanScope scope;
        result_t result;
        ExpectedMessages messages;
    };
    // An unused area does not satisfy the need for an active one, but its path is still checked:
    // "/" is active in the fifth record and the unused AllShared is refused all the same. A bad
    // area mask ends the check before the exclusions, so the AllShared exclusion beside "a/b"
    // gives no message.
    const Case cases[] = {
        {"used area", Scope({Area("/")}), ozu::sOk, {}},
        {"only area unused", Scope({Area("/", false)}), ozu::eFail, {kNoActiveArea}},
        {"no areas", Scope({}), ozu::eFail, {kNoActiveArea}},
        {"missing used area", Scope({Area(kMissing)}), ozu::sFalse, {kMissingPath}},
        {"unused areas are checked too",
         Scope({Area("/"), Area("AllShared", false)}),
         ozu::eInvalidArgument,
         {NotAllowed("AllShared")}},
        {"bad area mask, exclusions not examined",
         Scope({Area("/", true, {"a/b"})}, {Exclusion("AllShared")}),
         ozu::eFail,
         {{Msg::IncorrectAreaMask1, {"a/b"}, "Incorrect scan scope mask: 'a/b'"}}},
        {"exclusion refused",
         Scope({Area("/")}, {Exclusion("AllShared")}),
         ozu::eInvalidArgument,
         {NotAllowed("AllShared")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationMessages messages;
        EXPECT_EQ(ValidateScanScope(nullptr, c.scope, noShared, noShared, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
    // The scope itself is valid and would give sOk with an empty list. The result is taken from
    // whether the list holds messages, so a caller that reuses a list gets sFalse here.
    ValidationMessages earlier;
    earlier.push_back(MakeMessage(Msg::ScheduleNameCanNotBeEmpty));
    EXPECT_EQ(ValidateScanScope(nullptr, Scope({Area("/")}), any, any, earlier), ozu::sFalse)
        << "a message from before the call makes the result 1";
}

// The map literal lists Block before Skip, but the message for Skip must come first, so the order
// follows the actions and not the literal. Remove is supported and gives no message, and the first
// unsupported action does not end the check.
TEST(ActionsTest, ReportsEveryUnsupportedActionInActionOrder) {
    const std::array supported = {Action::Disinfect, Action::Remove};
    const ActionsMap actions = {
        {Action::Block, "SecondAction"}, {Action::Skip, "FirstAction"}, {Action::Remove, "Other"}};
    ValidationMessages messages;
    EXPECT_EQ(ValidateActions(nullptr, actions, supported, messages), ozu::eInvalidArgument);
    ExpectMessages(messages, {Unsupported("FirstAction", "Skip"), Unsupported("SecondAction", "Block")});
}

// The default scope of "/" passes, so a record that gives only the two actions is judged by them
// alone.
qel::settings::OASSettings Oas(Action::Type first, Action::Type second,
                               ScanScope scope = Scope({Area("/")})) {
    qel::settings::OASSettings settings;
    settings.scan.firstAction = first;
    settings.scan.secondAction = second;
    settings.scope.scanScope = scope;
    return settings;
}

TEST(OasSettingsTest, TableOfRecords) {
    struct Case {
        const char* name;
        qel::settings::OASSettings settings;
        result_t result;
        ExpectedMessages messages;
    };
    // Carries two faults, the action Skip and a time limit one over 9999. Its record expects only
    // the action message, which shows that the scan settings are not reached after a refused
    // action.
    auto tooLong = Oas(Action::Skip, Action::Block);
    tooLong.scan.timeLimit = 10000;
    // The path is the scope in which the program is trusted, and it is checked apart from the path
    // of the program itself. The actions and the scan scope are valid, so only these two can fail.
    const auto withProgram = [](const char* program, const char* path) {
        auto settings = Oas(Action::Disinfect, Action::Block);
        settings.scope.trustedPrograms.push_back(
            {{ozu::types::string8_t(program)}, ozu::types::string8_t(path), {ozu::types::string8_t("*")}});
        return settings;
    };
    // Differs from the next one only by the missing leading slash, so the refusal can have no
    // other cause.
    const auto untrusted = withProgram("usr/bin/tool", "/");
    const auto trusted = withProgram("/usr/bin/tool", "/");
    // AllShared passes as a scan area but is refused as an exclusion, so the two lists go through
    // different filters. BootSectors is refused both as an area and as the scope of a trusted
    // program. Skip in both actions still gives one message, for the first.
    const Case cases[] = {
        {"recommended, then block", Oas(Action::Recommended, Action::Block), ozu::sOk, {}},
        {"skip first, scan settings not checked",
         tooLong,
         ozu::eInvalidArgument,
         {Unsupported("FirstAction", "Skip")}},
        {"skip twice, one message",
         Oas(Action::Skip, Action::Skip),
         ozu::eInvalidArgument,
         {Unsupported("FirstAction", "Skip")}},
        {"boot sectors area",
         Oas(Action::Disinfect, Action::Block, Scope({Area("BootSectors")})),
         ozu::eInvalidArgument,
         {NotAllowed("BootSectors")}},
        {"shared area", Oas(Action::Disinfect, Action::Block, Scope({Area("AllShared")})), ozu::sOk, {}},
        {"shared exclusion",
         Oas(Action::Disinfect, Action::Block, Scope({Area("/")}, {Exclusion("AllShared")})),
         ozu::eInvalidArgument,
         {NotAllowed("AllShared")}},
        {"relative trusted program",
         untrusted,
         ozu::eFail,
         {{Msg::IncorrectSettingsPathShouldBeAbsolute2,
           {"ProgramPath", "usr/bin/tool"},
           "ProgramPath 'usr/bin/tool' must be absolute"}}},
        {"absolute trusted program", trusted, ozu::sOk, {}},
        // The scope in which a program is trusted passes the filter of the scan areas.
        {"trusted program in shared folders", withProgram("/usr/bin/tool", "AllShared"), ozu::sOk, {}},
        {"trusted program in boot sectors",
         withProgram("/usr/bin/tool", "BootSectors"),
         ozu::eInvalidArgument,
         {NotAllowed("BootSectors")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationMessages messages;
        EXPECT_EQ(ValidateOASSettings(nullptr, c.settings, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
}

TEST(FimSettingsTest, TableOfRecords) {
    struct Case {
        const char* name;
        ScanScope scope;
        const char* excludeMask;
        result_t result;
        ExpectedMessages messages;
    };
    // Mounted areas are told apart by what follows the colon: NFS passes and fuse is refused. An
    // empty exclusion mask counts as incorrect and refuses, while a missing path only warns.
    const Case cases[] = {
        {"local", Scope({Area("/")}), "*.tmp", ozu::sOk, {}},
        {"mounted NFS", Scope({Area("Mounted:NFS")}), "*.tmp", ozu::sOk, {}},
        {"mounted custom",
         Scope({Area("Mounted:fuse")}),
         "*.tmp",
         ozu::eInvalidArgument,
         {NotAllowed("Mounted:fuse")}},
        {"memory exclusion",
         Scope({Area("/")}, {Exclusion("Memory")}),
         "*.tmp",
         ozu::eInvalidArgument,
         {NotAllowed("Memory")}},
        {"bad exclusion mask",
         Scope({Area("/")}),
         "",
         ozu::eFail,
         {{Msg::IncorrectExclusionMask1, {""}, "Incorrect exclusion scope mask: ''"}}},
        {"missing path", Scope({Area(kMissing)}), "*.tmp", ozu::sFalse, {kMissingPath}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::settings::FIMSettings settings;
        settings.scope = c.scope;
        // This is the mask list of the settings, not the masks inside an exclusion of the scope,
        // which Exclusion sets to "*".
        settings.excludeMasks.push_back(ozu::types::string8_t(c.excludeMask));
        ValidationMessages messages;
        EXPECT_EQ(ValidateFIMSettings(nullptr, settings, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
}

TEST(OdsSettingsTest, TableOfRecords) {
    struct Case {
        const char* name;
        Action::Type first;
        Action::Type second;
        ScanScope scope;
        bool scanBootSectors;
        std::vector<std::string> deviceMasks;
        result_t result;
        ExpectedMessages messages;
    };
    // Two faults of the same list: this one is an empty list while boot sectors are to be scanned,
    // the next one a list that holds an empty text.
    const ExpectedMessage noMasks{Msg::IncorrectSettingsMustNotBeEmpty1,
                                  {"DeviceNameMasks"},
                                  "Incorrect settings: 'DeviceNameMasks' must not be empty"};
    const ExpectedMessage emptyMask{Msg::IncorrectSettingsMustNotContainEmptyItem1,
                                    {"DeviceNameMasks"},
                                    "Incorrect settings: 'DeviceNameMasks' must contain at least one value"};
    // The actions differ from the on-access rules: Skip is accepted as the first action here and
    // Block is refused. The mask list may be empty as long as scanBootSectors is false, but an
    // empty item refuses even then. Two empty items give one message.
    const Case cases[] = {
        {"defaults", Action::Recommended, Action::Skip, Scope({Area("/")}), false, {}, ozu::sOk, {}},
        {"block first",
         Action::Block,
         Action::Skip,
         Scope({Area("/")}),
         false,
         {},
         ozu::eInvalidArgument,
         {Unsupported("FirstAction", "Block")}},
        {"skip twice", Action::Skip, Action::Skip, Scope({Area("/")}), false, {}, ozu::sOk, {}},
        {"shared area", Action::Skip, Action::Skip, Scope({Area("AllShared")}), false, {}, ozu::sOk, {}},
        {"shared exclusion",
         Action::Skip,
         Action::Skip,
         Scope({Area("/")}, {Exclusion("Shared:SMB")}),
         false,
         {},
         ozu::eInvalidArgument,
         {NotAllowed("Shared:SMB")}},
        {"boot sectors without masks",
         Action::Skip,
         Action::Skip,
         Scope({Area("/")}),
         true,
         {},
         ozu::eFail,
         {noMasks}},
        {"boot sectors with masks",
         Action::Skip,
         Action::Skip,
         Scope({Area("/")}),
         true,
         {"sd*"},
         ozu::sOk,
         {}},
        {"empty mask",
         Action::Skip,
         Action::Skip,
         Scope({Area("/")}),
         false,
         {"sd*", "", ""},
         ozu::eFail,
         {emptyMask}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qel::settings::ODSSettings settings;
        settings.scan.firstAction = c.first;
        settings.scan.secondAction = c.second;
        settings.scope = c.scope;
        settings.scanBootSectors = c.scanBootSectors;
        // Only appends, so the record without masks relies on new settings starting with an empty
        // list.
        for (const auto& mask : c.deviceMasks) {
            settings.deviceNameMasks.push_back(ozu::types::string8_t(mask.c_str()));
        }
        ValidationMessages messages;
        EXPECT_EQ(ValidateODSSettings(nullptr, settings, messages), c.result);
        ExpectMessages(messages, c.messages);
    }
}

}  // namespace
}  // namespace qel::validators
