/*
 * Drives ValidateSettings with a held value of each settings kind and checks the result code, the
 * messages and, for some failures, the trace lines. Services supplies the locator the validators
 * work through, with the record descriptions, a schedule parser and a certificate store
 * registered. Most tests fill a vector of Case records and hand it to RunCases, which gives every
 * record a message list of its own. The policy tests use the same fixture and validate a whole
 * bundle, where the order of the sections decides which faults are seen. Checks that end at the
 * first fault and checks that collect all of them are told apart by records with several faults.
 */
#include "qel_common/settings_validator/sections/settings_validator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "platform/certificates/certificate_store.h"
#include "platform/week_schedule_parser/week_schedule_parser.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/policy_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/sections/policy_validator.h"
#include "qel_common/settings_validator/sections/section_validators.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/qel_common/settings_validator/expected_messages.h"

namespace qel::validators {
namespace {

namespace s = qel::settings;
using test::ExpectedMessage;
using test::ExpectedMessages;
using test::ExpectMessages;

constexpr char kMissing[] = "/nonexistent-vorn-path";

// Lets the same narrow constant, such as kMissing, serve both a UTF-16 setting and the narrow text
// of the expected message.
ozu::types::string16_t U(const char* text) {
    return ozu::text::NativeToUtf16(text);
}

// The services a settings check runs on, with the week schedule parser and a certificate store over
// a folder of its own.
class Services {
public:
    // Without the parser the locator still has everything else, so a test can look at the failure
    // of that one lookup. The process id in the folder name keeps test processes that run side by
    // side apart.
    explicit Services(bool withParser = true) {
        m_folder =
            std::filesystem::temp_directory_path() / ("settings_validator." + std::to_string(getpid()));
        // The folder has to be there before the certificate store is created over it below.
        std::filesystem::create_directories(m_folder);
        Check(s::RegisterSettingsRecordsMetaInfo(Locator()));
        if (withParser) {
            ozu::objptr_t<qel::IWeekScheduleParser> parser;
            Check(platform::CreateWeekScheduleParser(parser.Ref()));
            Check(m_services.Root().Register(parser));
        }
        Check(platform::CreateCertificateStore(m_folder.string(), m_certificates.Ref()));
        Check(m_services.Root().Register(m_certificates));
    }
    // Removes the folder with all it holds, so nothing left in it by one test reaches the next.
    // The members are destroyed only after this body, so the store must not need the folder when
    // it is released.
    ~Services() { std::filesystem::remove_all(m_folder); }

    ozu::IServiceLocator* Locator() const { return m_services.Locator(); }
    ozu::RecordingTracer& Tracer() { return m_services.Tracer(); }
    qel::ICertificatesManager& Certificates() { return *m_certificates; }

    // Tests pass temporaries such as ValidApp(), so the returned holder must not depend on the
    // argument staying alive.
    template <class T>
    ozu::any_struct_t Hold(const T& value) const {
        return m_services.Hold(value);
    }

    // Looks for a part of a line in everything traced so far. The lines are not cleared between
    // calls, so a match may come from any earlier check made through the same services.
    bool Traced(const std::string& text) {
        for (const auto& line : Tracer().Lines()) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // A function of its own because ASSERT_EQ returns from the function it stands in and cannot be
    // used in a constructor. A failure therefore leaves only this function, and the constructor
    // goes on with its next step.
    static void Check(result_t result) { ASSERT_EQ(result, ozu::sOk); }

    // Declared first and so destroyed last: the locator outlives the reference to the certificate
    // store below.
    qel::testing::SettingsServices m_services;
    std::filesystem::path m_folder;
    // The same object that is registered with the locator, kept so that a test can put a
    // certificate where the validator will look for it.
    ozu::objptr_t<qel::ICertificatesManager> m_certificates;
};

// Filled by position in braces, so the order of the fields matters. The last two have defaults and
// most records leave them out. A record that sets only the mode must still write checkCertified
// before it.
struct Case {
    std::string name;
    ozu::any_struct_t settings;
    result_t result;
    ExpectedMessages messages;
    bool checkCertified = false;
    modes::Type mode = modes::Default;
};

void RunCases(Services& services, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be new for each record: messages already in the list can change the result, as the
        // check of an allow list with an earlier message shows.
        ValidationMessages messages;
        EXPECT_EQ(ValidateSettings(services.Locator(), c.settings, c.checkCertified, messages, c.mode),
                  c.result);
        ExpectMessages(messages, c.messages);
    }
}

// Takes the settings by value, changes that copy and returns it, so a record can state its one
// difference inline and the original stays as it was.
template <class T, class Change>
T With(T settings, Change&& change) {
    change(settings);
    return settings;
}

// Both bounds belong to the accepted range. They are passed as text because the message arguments
// are compared as text.
ExpectedMessage OutOfRange(const std::string& name, const std::string& min, const std::string& max) {
    return {Msg::SettingValueIsOutOfRangeInt3,
            {name, min, max},
            "'" + name + "' setting is out of range [" + min + ", " + max + "]"};
}

// Names the setting as well as the path, unlike NotAllowed below, whose message holds the path
// alone.
ExpectedMessage NotAbsolute(const std::string& name, const std::string& path) {
    return {
        Msg::IncorrectSettingsPathShouldBeAbsolute2, {name, path}, name + " '" + path + "' must be absolute"};
}

// Also expected for named areas such as Memory or AllShared where a section does not accept them,
// and then together with eInvalidArgument.
ExpectedMessage NotAllowed(const std::string& path) {
    return {Msg::IncorrectSettingsPathShouldBeAbsolute1,
            {path},
            "Incorrect settings: Path '" + path + "' must be absolute"};
}

ExpectedMessage MustNotBeEmpty(const std::string& name) {
    return {Msg::IncorrectSettingsMustNotBeEmpty1,
            {name},
            "Incorrect settings: '" + name + "' must not be empty"};
}

const ExpectedMessage kUnknownKind{Msg::UnknownTypeOfSettings, {}, "Unknown setting type"};

// Leaves the use flag and the masks of the area at their defaults. The records that pass with "/"
// depend on such an area counting as active.
s::ScanScope ScopeOf(const char* path) {
    s::ScanScope scope;
    s::ScanArea area;
    area.path = path;
    scope.areas.push_back(area);
    return scope;
}

// Starts from the defaults and sets a trace folder that exists and 4096, the lowest path length
// accepted. Each record for the application settings changes this base, so a new check must let it
// pass.
s::AppSettings ValidApp() {
    s::AppSettings settings;
    settings.traceFolder = u"/";
    settings.blockFilesGreaterMaxFileNamePath = 4096;
    return settings;
}

// The test framework makes a new fixture object for each test, so the trace lines and the stored
// certificates of one test are not seen by another.
class ValidateSettingsTest : public ::testing::Test {
protected:
    Services m_services;
};

// ScanArea has a description but is only a part of other settings, so the dispatch finds no
// validator for it. The result is sFalse with a message and not a failure, and a holder without a
// descriptor is treated alike.
TEST_F(ValidateSettingsTest, UnknownKindsAreReportedNotRefused) {
    ValidationMessages messages;
    EXPECT_EQ(
        ValidateSettings(m_services.Locator(), m_services.Hold(s::ScanArea()), messages, modes::Default),
        ozu::sFalse);
    ExpectMessages(messages, {kUnknownKind});
    EXPECT_TRUE(m_services.Traced("Unknown type of settings provided"));
    ValidationMessages none;
    EXPECT_EQ(ValidateSettings(m_services.Locator(), ozu::any_struct_t(), none, modes::Default), ozu::sFalse)
        << "a holder without a descriptor";
    ExpectMessages(none, {kUnknownKind});
}

TEST_F(ValidateSettingsTest, AnUnexpectedFailureRefusesWithMessage369) {
    ozu::any_struct_t empty;
    // The descriptor names a known kind while the other arguments are null, so the dispatch picks
    // a validator that then has no value to read. The failure must come back as a result code and
    // a message.
    empty.attach(nullptr, &ozu::meta::MetaInfoOf<s::AppSettings>(), nullptr);
    ValidationMessages messages;
    // Put in beforehand to show that the failure is added after the messages already collected and
    // does not replace them.
    messages.push_back(MakeMessage(Msg::ScheduleNameCanNotBeEmpty));
    EXPECT_EQ(ValidateSettings(m_services.Locator(), empty, messages, modes::Default), ozu::eFail);
    ExpectMessages(messages,
                   {{Msg::ScheduleNameCanNotBeEmpty, {}, "Empty schedule name is not allowed"},
                    {Msg::ErrorDuringSettingValidation, {}, "Unknown error during settings validation"}});
    EXPECT_TRUE(m_services.Traced("Unexpected error during settings validation"));
}

TEST_F(ValidateSettingsTest, ApplicationSettings) {
    // The second argument is expected as the literal "<no text>", while the finished text carries
    // the whole reason. Both are compared, so a change to either one needs a change here.
    const ExpectedMessage mdr{
        Msg::SettingCannotBeModified2,
        {"UseMDR", "<no text>"},
        "'UseMDR' setting cannot be modified: Managed Detection and Response functionality is "
        "disabled in the certified version of the application"};
    std::vector<Case> cases;
    cases.push_back({"valid", m_services.Hold(ValidApp()), ozu::sOk, {}});
    // All three values are the highest accepted, so the ranges include their upper ends. One more
    // of each is refused in the records below.
    cases.push_back({"upper bounds",
                     m_services.Hold(With(ValidApp(),
                                          [](s::AppSettings& a) {
                                              a.blockFilesGreaterMaxFileNamePath = 33554432;
                                              a.traceMaxFileCount = 10000;
                                              a.traceMaxFileSize = 1000;
                                          })),
                     ozu::sOk,
                     {}});
    // Seven faults give seven messages, in the order of the checks and not of the assignments
    // here. An empty NfsExportPath counts as not absolute. The result is eInvalidArgument because
    // of the excluded mount point: the records with range faults alone give eFail.
    cases.push_back({"every check runs",
                     m_services.Hold(With(ValidApp(),
                                          [](s::AppSettings& a) {
                                              a.sambaConfigPath = "etc/samba/smb.conf";
                                              a.nfsExportPath = "";
                                              a.traceFolder = U(kMissing);
                                              a.blockFilesGreaterMaxFileNamePath = 4095;
                                              a.traceMaxFileCount = 0;
                                              a.traceMaxFileSize = 1001;
                                              a.excludedMountPoints.push_back(
                                                  ozu::types::string8_t("AllShared"));
                                          })),
                     ozu::eInvalidArgument,
                     {NotAbsolute("SambaConfigPath", "etc/samba/smb.conf"),
                      NotAbsolute("NfsExportPath", ""),
                      {Msg::PathDoesNotExist2,
                       {"TraceFolder", kMissing},
                       std::string("TraceFolder '") + kMissing + "' does not exist"},
                      OutOfRange("BlockFilesGreaterMaxFileNamePath", "4096", "33554432"),
                      OutOfRange("TraceMaxFileCount", "1", "10000"),
                      OutOfRange("TraceMaxFileSize", "1", "1000"),
                      NotAllowed("AllShared")}});
    // Each value is one over its bound, 33554433 against 33554432 and 10001 against 10000. Both
    // are reported, and without a refused mount point the result is eFail.
    cases.push_back({"too large",
                     m_services.Hold(With(ValidApp(),
                                          [](s::AppSettings& a) {
                                              a.blockFilesGreaterMaxFileNamePath = 33554433;
                                              a.traceMaxFileCount = 10001;
                                          })),
                     ozu::eFail,
                     {OutOfRange("BlockFilesGreaterMaxFileNamePath", "4096", "33554432"),
                      OutOfRange("TraceMaxFileCount", "1", "10000")}});
    // The last value sets checkCertified. The same settings pass in the next record, which leaves
    // it out, so useMDR is refused only for the certified version.
    cases.push_back({"MDR, certified",
                     m_services.Hold(With(ValidApp(), [](s::AppSettings& a) { a.useMDR = true; })),
                     ozu::eFail,
                     {mdr},
                     true});
    cases.push_back({"MDR, not certified",
                     m_services.Hold(With(ValidApp(), [](s::AppSettings& a) { a.useMDR = true; })),
                     ozu::sOk,
                     {}});
    // The host between "@" and the port is empty. One fault gives two messages, the second with an
    // empty port text although 3128 is written. The user name and the password must not appear in
    // a message, so everything between "http:" and "@" is shown as stars.
    cases.push_back(
        {"proxy without host",
         m_services.Hold(
             With(ValidApp(), [](s::AppSettings& a) { a.proxyServer = u"http://user:secret@:3128"; })),
         ozu::eFail,
         {{Msg::InvalidProxyUrl1, {"http:***@:3128"}, "invalid proxy server URL 'http:***@:3128'"},
          {Msg::InvalidProxyPort1, {""}, "invalid proxy server port ''"}}});
    RunCases(m_services, cases);
}

TEST_F(ValidateSettingsTest, NetworkSettings) {
    const auto domains = [](std::vector<const char*> texts) {
        s::NetSettings settings;
        for (const char* text : texts) {
            settings.excludedDomains.push_back(ozu::types::string8_t(text));
        }
        return settings;
    };
    const auto badDomain = [](const std::string& text) {
        return ExpectedMessage{Msg::InvalidDomainFormat1, {text}, "Invalid domain format '" + text + "'"};
    };
    // Names each port after its number, since the message tells which port failed by its name
    // only. For the number 0 the expected name is "port 0".
    const auto ports = [](std::vector<uint32_t> numbers) {
        s::NetSettings settings;
        for (const uint32_t number : numbers) {
            settings.networkPorts.push_back(
                {ozu::types::string8_t(("port " + std::to_string(number)).c_str()), number});
        }
        return settings;
    };
    const auto badPort = [](const std::string& name) {
        return ExpectedMessage{Msg::NetworkPortNameValueOutOfRangeInt3,
                               {name, "1", "65535"},
                               "The network port '" + name + "' value is out of range [1, 65535]"};
    };
    // All 65536 entries keep their default values, and the only message expected is the one about
    // the length, none about single ports.
    s::NetSettings tooMany;
    tooMany.networkPorts.resize(65536);
    std::vector<Case> cases;
    // The "URL:" prefix is accepted in front of a host name and a name without dots passes too.
    // The prefix with nothing after it is refused in the loop below.
    cases.push_back({"host names",
                     m_services.Hold(domains({"example.com", "URL:example.com", "localhost"})),
                     ozu::sOk,
                     {}});
    // The bad text stands between a valid domain and another bad one. Only the middle one may be
    // reported, so the check ends at the first fault. A scheme, a port, a user name and a path are
    // each refused, as is an empty text.
    for (const char* bad :
         {"URL:", "", "http://example.com", "example.com:80", "user@example.com", "example.com/path"}) {
        cases.push_back({bad,
                         m_services.Hold(domains({"example.com", bad, "also bad:1"})),
                         ozu::eFail,
                         {badDomain(bad)}});
    }
    cases.push_back({"edge ports", m_services.Hold(ports({1, 65535})), ozu::sOk, {}});
    // 80 passes, 0 is reported, and 65536 after it is not, so this check ends at its first fault
    // as well.
    cases.push_back({"port 0", m_services.Hold(ports({80, 0, 65536})), ozu::eFail, {badPort("port 0")}});
    cases.push_back({"port 65536", m_services.Hold(ports({65536})), ozu::eFail, {badPort("port 65536")}});
    cases.push_back({"too many ports",
                     m_services.Hold(tooMany),
                     ozu::eFail,
                     {{Msg::NetworkPortListTooLong, {}, "The network port list is too long"}}});
    RunCases(m_services, cases);
}

TEST_F(ValidateSettingsTest, UpdateBehaviourBackupWebAndRollbackSettings) {
    const ExpectedMessage patches{
        Msg::SettingCannotBeModified2,
        {"AutoPatchDownload", "<no text>"},
        "'AutoPatchDownload' setting cannot be modified: Application update function is "
        "disabled in the certified version of the application"};
    // A source counts only if it is enabled and has an address. The records below fail with either
    // one lacking, and with no sources at all.
    const ExpectedMessage noSource{
        Msg::CustomSourcesMustContainAtLeastOneEnabledEntry,
        {},
        "Custom update sources must contain at least one enabled entry with non-empty web "
        "address"};
    // Sets the source type to Custom, the type whose list of sources these records are about.
    const auto custom = [](std::vector<s::UpdateSource> sources) {
        s::UpdateSettings settings;
        settings.common.sourceType = qel::types::UpdateSourceType::Custom;
        for (const auto& source : sources) {
            settings.common.customSources.push_back(source);
        }
        return settings;
    };
    // The default folder "/" is absolute, so a record that gives only the days and the size is
    // judged by those two limits.
    const auto backup = [](uint32_t days, uint32_t size, const char16_t* folder = u"/") {
        s::BackupSettings settings;
        settings.base.daysToLive = days;
        settings.base.backupSizeLimit = size;
        settings.backupFolder = folder;
        return settings;
    };
    const ExpectedMessage days{Msg::OptionTakesValuesFromToWhereIsDisabled4,
                               {"DaysToLive", "0", "3653", "0"},
                               "The 'DaysToLive' option takes values from 0 to 3653, where 0 is disabled"};
    const ExpectedMessage size{
        Msg::SizeLimitShouldNotBeGreaterThan1, {"999999"}, "Size limit must not exceed '999999' megabytes"};
    // Both programs have relative paths, and the record expects a message for the first alone.
    s::SystemWatcherSettings watcher;
    watcher.trustedPrograms.push_back({ozu::types::string8_t("bin/tool")});
    watcher.trustedPrograms.push_back({ozu::types::string8_t("bin/other")});
    s::WebAvSettings web;
    // One good address and two empty ones. The message does not tell which address is empty, and
    // it is expected once, not once for each.
    web.trustedAddresses.push_back(u"example.com");
    web.trustedAddresses.push_back(u"");
    web.trustedAddresses.push_back(u"");
    std::vector<Case> cases;
    cases.push_back(
        {"update timeout 120",
         m_services.Hold(With(s::UpdateSettings(), [](auto& u) { u.common.connectionTimeout = 120; })),
         ozu::sOk,
         {}});
    // 121 is one over the highest timeout, and the patch setting is refused because checkCertified
    // is true. Both are reported, the patch setting first.
    cases.push_back({"certified patches and timeout 121",
                     m_services.Hold(With(s::UpdateSettings(),
                                          [](auto& u) {
                                              u.autoPatchDownload = true;
                                              u.common.connectionTimeout = 121;
                                          })),
                     ozu::eFail,
                     {patches, OutOfRange("ConnectionTimeout", "0", "120")},
                     true});
    cases.push_back({"patches not certified",
                     m_services.Hold(With(s::UpdateSettings(), [](auto& u) { u.autoPatchDownload = true; })),
                     ozu::sOk,
                     {}});
    cases.push_back({"only disabled sources",
                     m_services.Hold(custom({{ozu::types::string8_t("http://u"), false}})),
                     ozu::eFail,
                     {noSource}});
    cases.push_back({"only empty addresses",
                     m_services.Hold(custom({{ozu::types::string8_t(""), true}})),
                     ozu::eFail,
                     {noSource}});
    cases.push_back({"no sources", m_services.Hold(custom({})), ozu::eFail, {noSource}});
    // The first source is enabled but has no address and would not do alone. The second has both,
    // and one such source is enough.
    cases.push_back({"one usable source",
                     m_services.Hold(custom(
                         {{ozu::types::string8_t(""), true}, {ozu::types::string8_t("http://u"), true}})),
                     ozu::sOk,
                     {}});
    cases.push_back({"first relative trusted program ends the check",
                     m_services.Hold(watcher),
                     ozu::eFail,
                     {NotAbsolute("ProgramPath", "bin/tool")}});
    // Both values are the highest accepted. The records after it go one over, to 3654 days and
    // 1000000 megabytes, first singly and then together.
    cases.push_back({"backup limits", m_services.Hold(backup(3653, 999999)), ozu::sOk, {}});
    cases.push_back({"days 3654", m_services.Hold(backup(3654, 0)), ozu::eFail, {days}});
    cases.push_back({"size 1000000", m_services.Hold(backup(90, 1000000)), ozu::eFail, {size}});
    // The size is reported before the days, although the helper takes the days first. Neither
    // limit ends the check.
    cases.push_back({"both limits", m_services.Hold(backup(3654, 1000000)), ozu::eFail, {size, days}});
    cases.push_back({"relative backup folder",
                     m_services.Hold(backup(90, 0, u"backup")),
                     ozu::eFail,
                     {NotAbsolute("BackupFolder", "backup")}});
    cases.push_back({"empty trusted addresses, one message",
                     m_services.Hold(web),
                     ozu::eFail,
                     {{Msg::TrustedAddressesIsEmpty, {}, "One of the trusted addresses is empty"}}});
    // This record and the two after it expect sOk from plain defaults. A kind that the dispatch
    // does not know would give sFalse and a message, so they also show that these kinds are known.
    cases.push_back({"web defaults", m_services.Hold(s::WebAvSettings()), ozu::sOk, {}});
    cases.push_back({"rollback", m_services.Hold(s::RollbackSettings()), ozu::sOk, {}});
    cases.push_back({"removable drives", m_services.Hold(s::RdmSettings()), ozu::sOk, {}});
    RunCases(m_services, cases);
}

// Takes one record or two for each kind to show that ValidateSettings passes it on to the right
// validator. Each fault is one that the chosen validator reports in its own way.
TEST_F(ValidateSettingsTest, ScanAndNetworkProtectionKinds) {
    s::OnDemandFIMSettings onDemand;
    // The scope sits one level deeper here, in fim, and the same rule applies to it as to the
    // on-access kind: a custom mount is refused.
    onDemand.fim.scope = ScopeOf("Mounted:fuse");
    s::FIMSettings onAccess;
    onAccess.scope = ScopeOf(kMissing);
    s::OASSettings oas;
    oas.scope.scanScope = ScopeOf("/");
    oas.scan.firstAction = qel::types::Action::Skip;
    s::ODSSettings ods;
    // The same area is set for the inventory scan further down. Here it is accepted and there
    // refused, so the two kinds must not share a filter.
    ods.scope = ScopeOf("Memory");
    s::FirewallSettings firewall;
    // The address has a bit set beyond its 8-bit prefix, the final 1, and is refused as a prefix.
    // The expected message gives the place of the value as a path with a counted item, item_0000
    // for the first.
    firewall.networkZonesLocal.address.push_back(u"10.0.0.1/8");
    s::IdsSettings ids;
    // One over the highest value of 32768.
    ids.blockDurationMinutes = 32769;
    s::ContainerSettings container;
    container.podmanRootFolder = "containers";
    s::ContainerScanSettings containerScan;
    // One over the 9999 that the scan settings allow, so the container scan is held to the same
    // time limit.
    containerScan.scan.timeLimit = 10000;
    s::InventoryScanSettings inventory;
    inventory.scope = ScopeOf("Memory");
    std::vector<Case> cases;
    cases.push_back({"on-demand integrity, custom mount",
                     m_services.Hold(onDemand),
                     ozu::eInvalidArgument,
                     {NotAllowed("Mounted:fuse")}});
    cases.push_back(
        {"on-access integrity, missing area",
         m_services.Hold(onAccess),
         ozu::sFalse,
         {{Msg::PathDoesNotExist1, {kMissing}, std::string("Path '") + kMissing + "' does not exist"}}});
    cases.push_back(
        {"on-access scan skip",
         m_services.Hold(oas),
         ozu::eInvalidArgument,
         {{Msg::UnsupportedAction2, {"FirstAction", "Skip"}, "Unsupported 'FirstAction' value: 'Skip'"}}});
    cases.push_back({"on-demand scan of memory", m_services.Hold(ods), ozu::sOk, {}});
    cases.push_back({"firewall zone",
                     m_services.Hold(firewall),
                     ozu::eFail,
                     {{Msg::SettingValueIsNotValidAddressPrefix,
                       {"NetworkZonesLocal.Address.item_0000"},
                       "'NetworkZonesLocal.Address.item_0000' setting is not a valid address prefix"}}});
    cases.push_back({"intrusion detection",
                     m_services.Hold(ids),
                     ozu::eFail,
                     {OutOfRange("BlockDurationMinutes", "0", "32768")}});
    cases.push_back({"containers",
                     m_services.Hold(container),
                     ozu::eFail,
                     {NotAbsolute("PodmanRootFolder", "containers")}});
    cases.push_back(
        {"container scan",
         m_services.Hold(containerScan),
         ozu::eFail,
         {{Msg::TimeLimitShouldNotBeGreaterThan1, {"9999"}, "Maximum scan time must not exceed '9999'"}}});
    cases.push_back(
        {"inventory of memory", m_services.Hold(inventory), ozu::eInvalidArgument, {NotAllowed("Memory")}});
    // The scope is set to "/" so that the rest of the default settings is what the record judges.
    cases.push_back(
        {"inventory defaults",
         m_services.Hold(With(s::InventoryScanSettings(), [](auto& i) { i.scope = ScopeOf("/"); })),
         ozu::sOk,
         {}});
    RunCases(m_services, cases);
}

TEST_F(ValidateSettingsTest, EncryptionGuardAndHostBlocker) {
    // The default mask is a good one, so only the records that pass their own mask can fail on it.
    const auto guard = [](const char* area, uint32_t blockTime, const char* mask = "*.doc") {
        s::EncryptionGuardHostBlockerSettings settings;
        settings.scope = ScopeOf(area);
        settings.blockTime = blockTime;
        settings.excludeMasks.push_back(ozu::types::string8_t(mask));
        return settings;
    };
    std::vector<Case> cases;
    cases.push_back({"shared area, one minute", m_services.Hold(guard("AllShared", 1)), ozu::sOk, {}});
    // The block time of 0 would be refused too, but the area comes first and ends the check, so
    // only its message is expected.
    cases.push_back({"mounted area",
                     m_services.Hold(guard("Mounted:NFS", 0)),
                     ozu::eInvalidArgument,
                     {NotAllowed("Mounted:NFS")}});
    // Two faults again, the time and the mask. Only the time is reported, so the order is the
    // scope, then the block time, then the masks. With a time of 30 the same mask is reached and
    // refused in the next record.
    cases.push_back({"block time 0, masks not examined",
                     m_services.Hold(guard("/", 0, "a/b")),
                     ozu::eFail,
                     {{Msg::BlockTimeShouldBeGreaterThan1, {"1"}, "Block time must exceed '1' minutes"}}});
    cases.push_back({"bad mask",
                     m_services.Hold(guard("/", 30, "a/b")),
                     ozu::eFail,
                     {{Msg::IncorrectExclusionMask1, {"a/b"}, "Incorrect exclusion scope mask: 'a/b'"}}});
    RunCases(m_services, cases);
    // The reason in the messages is accompanied by a trace line. It is enough that one of the
    // refused records above has written it.
    EXPECT_TRUE(m_services.Traced("host blocker settings didn't pass validation"));
}

TEST_F(ValidateSettingsTest, DeviceControl) {
    s::DeviceControlSettings faulty;
    // The first schedule has no name and a text that cannot be parsed, so it gives two messages,
    // the name first. The second is correct, and the third has a name but a bad text.
    faulty.schedules.push_back({});
    faulty.schedules.back().daysHours = u"Mon-Fri 25";
    faulty.schedules.push_back({});
    faulty.schedules.back().name = u"Work";
    faulty.schedules.back().daysHours = u"Mon-Fri 9-17";
    faulty.schedules.push_back({});
    faulty.schedules.back().name = u"Never";
    faulty.schedules.back().daysHours = u"Someday 1";
    // No schedule has this name. Calling front() twice relies on the defaults holding at least one
    // removable drive rule with at least one schedule.
    faulty.removableDriveRules.front().schedules.front().scheduleName = u"Weekend";
    const auto badText = [](const std::string& text) {
        return ExpectedMessage{
            Msg::InvalidValue1Settings2, {text, "DaysHours"}, "Invalid value '" + text + "' for 'DaysHours'"};
    };
    std::vector<Case> cases;
    cases.push_back({"defaults", m_services.Hold(s::DeviceControlSettings()), ozu::sOk, {}});
    // No fault ends this check: all the schedules are gone through and then the rules, which gives
    // four messages.
    cases.push_back({"every schedule and rule",
                     m_services.Hold(faulty),
                     ozu::eFail,
                     {{Msg::ScheduleNameCanNotBeEmpty, {}, "Empty schedule name is not allowed"},
                      badText("Mon-Fri 25"),
                      badText("Someday 1"),
                      {Msg::UnknownScheduleNameInRules2,
                       {"Weekend", "RemovableDrive"},
                       "Unknown schedule name 'Weekend' in rule 'RemovableDrive'"}}});
    RunCases(m_services, cases);

    // A second set of services, with no parser registered. The failed lookup comes back as
    // eNoInterface with a trace line and no message, since the settings are not at fault, and even
    // the defaults cannot be validated without the parser.
    Services withoutParser(false);
    ValidationMessages messages;
    EXPECT_EQ(ValidateSettings(withoutParser.Locator(), withoutParser.Hold(s::DeviceControlSettings()),
                               messages, modes::Default),
              ozu::eNoInterface);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(withoutParser.Traced("Cannot get IWeekScheduleParser interface"));
}

TEST_F(ValidateSettingsTest, ApplicationControl) {
    const auto category = [](const char16_t* name) {
        s::AppControlCategory c;
        c.name = name;
        return c;
    };
    // Puts the rules into rules2. The lookup of categories for rules1 is covered by the policy
    // test at the end.
    const auto control = [](std::vector<s::AppControlCategory> categories,
                            std::vector<const char16_t*> rules = {}) {
        s::AppControlSettings settings;
        for (auto& c : categories) {
            settings.categories.push_back(c);
        }
        for (const char16_t* rule : rules) {
            settings.rules2.push_back({ozu::types::string16_t(rule)});
        }
        return settings;
    };
    const auto unique = [](const std::string& name) {
        return ExpectedMessage{Msg::IncorrectSettingsMustBeUnique2,
                               {"AppControlCategory", name},
                               "Incorrect settings: 'AppControlCategory' '" + name + "' must be unique"};
    };
    const auto missing = [](const std::string& name) {
        return ExpectedMessage{Msg::IncorrectSettingsMustExists2,
                               {"AppControlCategory", name},
                               "Incorrect settings: 'AppControlCategory' '" + name + "' must exist"};
    };
    // An empty hash in the included list only gives a message and sFalse, while the same fault in
    // the excluded list refuses. The two objects differ in nothing else.
    auto withHashes = category(u"Tools");
    withHashes.includeHashes.push_back(ozu::types::string8_t(""));
    auto withExcludedHash = category(u"Tools");
    withExcludedHash.excludeHashes.push_back(ozu::types::string8_t(""));
    // The two faults lie in different categories and different lists. Both are expected, so a
    // relative path does not end the check. The absolute "/usr/bin/ls" beside the relative name
    // must give no message.
    auto relativeFolder = category(u"First");
    relativeFolder.includeFolders.push_back(u"tmp");
    auto relativeFile = category(u"Second");
    relativeFile.excludeFileNames.push_back(u"etc/passwd");
    relativeFile.includeFileNames.push_back(u"/usr/bin/ls");
    // Both settings are made together: the allow list mode and the action that applies the rules.
    // Valid settings of this sort are to be accepted explicitly and do not give a plain sOk.
    const auto allowList = [&](s::AppControlSettings settings) {
        settings.appControlMode = qel::types::AppControlMode::AllowList;
        settings.appControlRulesAction = qel::types::AppControlRulesAction::ApplyRules;
        return settings;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults", m_services.Hold(s::AppControlSettings()), ozu::sOk, {}});
    // This name is taken even when no other category has it, so one category is enough for the
    // message about uniqueness.
    cases.push_back({"golden image",
                     m_services.Hold(control({category(u"GoldenImage")})),
                     ozu::eFail,
                     {unique("GoldenImage")}});
    // The empty name in the third category would be a fault of its own, but the repeated "A" ends
    // the check before it.
    cases.push_back({"same name twice",
                     m_services.Hold(control({category(u"A"), category(u"A"), category(u"")})),
                     ozu::eFail,
                     {unique("A")}});
    cases.push_back({"empty name",
                     m_services.Hold(control({category(u"")})),
                     ozu::eFail,
                     {MustNotBeEmpty("AppControlCategory")}});
    cases.push_back({"empty included hash is reported only",
                     m_services.Hold(control({withHashes})),
                     ozu::sFalse,
                     {MustNotBeEmpty("IncludeHashes")}});
    cases.push_back({"empty excluded hash refuses",
                     m_services.Hold(control({withExcludedHash})),
                     ozu::eFail,
                     {MustNotBeEmpty("ExcludeHashes")}});
    cases.push_back({"relative paths in two categories",
                     m_services.Hold(control({relativeFolder, relativeFile})),
                     ozu::eFail,
                     {NotAbsolute("IncludeFolders", "tmp"), NotAbsolute("ExcludeFileNames", "etc/passwd")}});
    // "A" exists and "B" does not, which ends the check, so "C" is not reported. "GoldenImage" can
    // be used in a rule without being among the categories.
    cases.push_back({"unknown categories",
                     m_services.Hold(control({category(u"A")}, {u"A", u"B", u"C", u"GoldenImage"})),
                     ozu::eFail,
                     {missing("B")}});
    // The same settings with the flag: the check goes on past "B" and reports "C" too, and the
    // result drops from a refusal to sFalse. "GoldenImage" is still not counted as unknown.
    cases.push_back({"unknown categories allowed",
                     m_services.Hold(control({category(u"A")}, {u"A", u"B", u"C", u"GoldenImage"})),
                     ozu::sFalse,
                     {missing("B"), missing("C")},
                     false,
                     modes::AllowUnknownCategories});
    // The success code of its own comes without a message, so a caller that looks only at the
    // messages would miss it.
    cases.push_back({"allow list in force",
                     m_services.Hold(allowList(control({category(u"A")}, {u"A"}))),
                     sExplicitAcceptRequired,
                     {}});
    // A message outweighs the request for explicit acceptance: the result is sFalse and not
    // sExplicitAcceptRequired.
    cases.push_back({"allow list with a warning",
                     m_services.Hold(allowList(control({withHashes}))),
                     ozu::sFalse,
                     {MustNotBeEmpty("IncludeHashes")}});
    RunCases(m_services, cases);

    // The settings are free of faults here and the message was there before the call, yet the
    // result is sFalse once more. The explicit acceptance is asked for only when the list is
    // empty.
    ValidationMessages earlier;
    earlier.push_back(MakeMessage(Msg::ScheduleNameCanNotBeEmpty));
    EXPECT_EQ(ValidateSettings(m_services.Locator(), m_services.Hold(allowList(control({}))), earlier,
                               modes::Default),
              ozu::sFalse);
}

TEST_F(ValidateSettingsTest, DetectionAndResponseAgent) {
    const auto edr = [](auto change) { return With(s::MoroEdrSettings(), change); };
    const ExpectedMessage noCertificate{
        Msg::ClientCertificateNotFound, {}, "Client certificate is not found"};
    std::vector<Case> cases;
    cases.push_back({"defaults", m_services.Hold(s::MoroEdrSettings()), ozu::sOk, {}});
    // 61 is over 60, 9 is under 10 and 4 is under 5. Each value is one step outside its range, and
    // all three are reported.
    cases.push_back({"lower limits",
                     m_services.Hold(edr([](auto& e) {
                         e.synchronizationPeriod = 61;
                         e.maximumNumberOfEventsInHour = 9;
                         e.eventLimitExceededPercentage = 4;
                     })),
                     ozu::eFail,
                     {OutOfRange("SynchronizationPeriod", "1", "60"),
                      OutOfRange("MaximumNumberOfEventsInHour", "10", "65535"),
                      OutOfRange("EventLimitExceededPercentage", "5", "100")}});
    // Expects the defaults to hold one server, whose port becomes 0. The second server is valid
    // and gives nothing. The third fails on its address and then on 70000. All servers are
    // checked, and the messages do not tell which one they mean.
    cases.push_back({"servers",
                     m_services.Hold(edr([](auto& e) {
                         e.servers[0].port = 0;
                         e.servers.push_back({u"edr.example", 443});
                         e.servers.push_back({u"-bad-", 70000});
                     })),
                     ozu::eFail,
                     {OutOfRange("Port", "1", "65535"),
                      {Msg::SettingValueIsNotValidAddress,
                       {"Address"},
                       "The value of parameter 'Address' is not a valid address"},
                      OutOfRange("Port", "1", "65535")}});
    cases.push_back({"certificate not stored",
                     m_services.Hold(edr([](auto& e) { e.useClientPinnedCertificate = true; })),
                     ozu::eFail,
                     {noCertificate}});
    // The same settings as in the record before. With this mode the store is not asked, so the
    // lack of a certificate is no fault.
    cases.push_back({"certificate not looked up",
                     m_services.Hold(edr([](auto& e) { e.useClientPinnedCertificate = true; })),
                     ozu::sOk,
                     {},
                     false,
                     modes::SkipClientCertificate});
    RunCases(m_services, cases);

    // A single character and a passphrase will do, since the check asks only whether a certificate
    // is found and does not parse it.
    qel::ClientCertificate certificate;
    certificate.certificate.push_back('-');
    certificate.secret = "passphrase";
    // Must come after RunCases, because the record above expects the store to have no certificate
    // yet.
    ASSERT_EQ(m_services.Certificates().SetClientCertificate(qel::kEdrAgentCertificate, certificate),
              ozu::sOk);
    // The settings refused before pass now, with the store as the only difference.
    ValidationMessages messages;
    EXPECT_EQ(ValidateSettings(m_services.Locator(),
                               m_services.Hold(edr([](auto& e) { e.useClientPinnedCertificate = true; })),
                               messages, modes::Default),
              ozu::sOk);
    EXPECT_TRUE(messages.empty());
}

// A bundle whose every section passes.
s::QelPolicySettings ValidPolicy() {
    s::QelPolicySettings policy;
    // Three sections are given an area with an existing path. The others keep their defaults, so a
    // default that stops passing shows up in the "valid" record first.
    policy.oasSettings.scope.scanScope = ScopeOf("/");
    policy.oafimSettings.scope = ScopeOf("/");
    policy.encryptionGuardHostBlockerSettings.scope = ScopeOf("/");
    return policy;
}

class PolicyTest : public ValidateSettingsTest {
protected:
    // Passes true for checkCertified in every call, so the bundles here are held to the rules of
    // the certified version as well.
    void Expect(const std::string& name, const s::QelPolicySettings& policy, result_t result,
                const ExpectedMessages& expected, modes::Type mode = modes::Default) {
        SCOPED_TRACE(name);
        ValidationMessages messages;
        EXPECT_EQ(ValidateSettings(m_services.Locator(), m_services.Hold(policy), true, messages, mode),
                  result);
        ExpectMessages(messages, expected);
    }
};

TEST_F(PolicyTest, ValidatesSectionBySectionAndStopsAtTheFirstRefusal) {
    Expect("valid", ValidPolicy(), ozu::sOk, {});
    // Three sections are faulty and only the first is reported. The result of the refused section,
    // eInvalidArgument, is handed on unchanged.
    Expect("on-access refused, later sections unchecked",
           With(ValidPolicy(),
                [](auto& p) {
                    p.oasSettings.scan.firstAction = qel::types::Action::Skip;
                    p.oafimSettings.scope = ScopeOf("Memory");
                    p.idsSettings.blockDurationMinutes = 40000;
                }),
           ozu::eInvalidArgument,
           {{Msg::UnsupportedAction2, {"FirstAction", "Skip"}, "Unsupported 'FirstAction' value: 'Skip'"}});
    // The trace holds the source text of the failed call, so renaming a variable or rewriting that
    // call in the policy validator makes this expectation fail.
    EXPECT_TRUE(m_services.Traced(
        "(ValidateSettings(sl, tools::MakeAnyStruct(sl, settings.oasSettings), msgs, bitFlags))"));
    EXPECT_TRUE(m_services.Traced("Error validating settings.oasSettings"));
    // The missing path gives sFalse and the check goes on to the next sections. The block duration
    // of 40000, over 32768, then refuses and ends it, so the synchronization period of 0, outside
    // 1 to 60, gives no message.
    Expect("a warning does not stop the check",
           With(ValidPolicy(),
                [](auto& p) {
                    p.oafimSettings.scope = ScopeOf(kMissing);
                    p.idsSettings.blockDurationMinutes = 40000;
                    p.moroEdrSettings.synchronizationPeriod = 0;
                }),
           ozu::eFail,
           {{Msg::PathDoesNotExist1, {kMissing}, std::string("Path '") + kMissing + "' does not exist"},
            OutOfRange("BlockDurationMinutes", "0", "32768")});
    Expect("later sections are checked",
           With(ValidPolicy(), [](auto& p) { p.containerSettings.runcBinaryPath = "runc"; }), ozu::eFail,
           {NotAbsolute("RuncBinaryPath", "runc")});
}

// The limits are the same as for the backup settings alone, 3653 days and 999999 megabytes, with
// the same messages.
TEST_F(PolicyTest, ChecksTheBackupLimitsAsTheBackupSettingsDo) {
    Expect("days 3654", With(ValidPolicy(), [](auto& p) { p.backupSettings.daysToLive = 3654; }), ozu::eFail,
           {{Msg::OptionTakesValuesFromToWhereIsDisabled4,
             {"DaysToLive", "0", "3653", "0"},
             "The 'DaysToLive' option takes values from 0 to 3653, where 0 is disabled"}});
    // The relative runc path is refused when it is the only fault, as the test before shows. Here
    // the backup size comes first and hides it.
    Expect("size 1000000, later sections unchecked",
           With(ValidPolicy(),
                [](auto& p) {
                    p.backupSettings.backupSizeLimit = 1000000;
                    p.containerSettings.runcBinaryPath = "runc";
                }),
           ozu::eFail,
           {{Msg::SizeLimitShouldNotBeGreaterThan1,
             {"999999"},
             "Size limit must not exceed '999999' megabytes"}});
}

TEST_F(PolicyTest, ChecksTheProxyItComposesAndTheExclusions) {
    // The port is 3128 throughout, so a fault can come only from the host. The inner function
    // refers to the arguments of the outer one, which is sound because With calls it before
    // returning.
    const auto proxy = [](bool use, const char16_t* host, bool authenticate, const char16_t* user,
                          const char16_t* password) {
        return With(ValidPolicy(), [&](auto& p) {
            p.useProxy = use;
            p.proxyHost = host;
            p.proxyPort = 3128;
            p.useProxyAuthentication = authenticate;
            p.proxyUserName = user;
            p.proxyPassword = password;
        });
    };
    const auto badProxy = [](const std::string& text) {
        return ExpectedMessages{{Msg::InvalidProxyUrl1, {text}, "invalid proxy server URL '" + text + "'"},
                                {Msg::InvalidProxyPort1, {""}, "invalid proxy server port ''"}};
    };
    // With useProxy false the empty host does not matter, since no address is composed to be
    // checked.
    Expect("proxy not used", proxy(false, u"", true, u"u", u"p"), ozu::sOk, {});
    Expect("proxy with host", proxy(true, u"proxy.local", true, u"u", u"p"), ozu::sOk, {});
    // The user name and the password are given but authentication is off, so they are left out of
    // the address and there is nothing to mask. Below, with authentication on, the same empty host
    // gives the masked form.
    Expect("empty host", proxy(true, u"", false, u"u", u"p"), ozu::eFail, badProxy("http://:3128"));
    Expect("the password is not shown", proxy(true, u"", true, u"u", u"secret"), ozu::eFail,
           badProxy("http:***@:3128"));
    // The mount points of the bundle follow the same rule as those of the application settings,
    // with the same message and result.
    Expect("shared mount point excluded",
           With(ValidPolicy(),
                [](auto& p) { p.excludedMountPoints.push_back(ozu::types::string8_t("AllShared")); }),
           ozu::eInvalidArgument, {NotAllowed("AllShared")});
}

// Checks the composed text alone and needs no services, hence a plain test without the fixture.
TEST(PolicyProxyTest, ComposesTheAddressOfTheProxyItSets) {
    struct Case {
        bool use;
        bool authenticate;
        const char16_t* user;
        const char16_t* password;
        const char16_t* address;
    };
    // No proxy gives an empty address. Without authentication the user name and password are
    // dropped. An empty password drops the colon as well, giving "u@", but an empty user name
    // still leaves the "@" in front of the host.
    const Case cases[] = {
        {false, true, u"u", u"p", u""},
        {true, false, u"u", u"p", u"http://proxy.local:3128"},
        {true, true, u"u", u"", u"http://u@proxy.local:3128"},
        {true, true, u"u", u"p", u"http://u:p@proxy.local:3128"},
        {true, true, u"", u"", u"http://@proxy.local:3128"},
    };
    for (const Case& c : cases) {
        s::QelPolicySettings policy;
        policy.useProxy = c.use;
        policy.proxyHost = u"proxy.local";
        policy.proxyPort = 3128;
        policy.useProxyAuthentication = c.authenticate;
        policy.proxyUserName = c.user;
        policy.proxyPassword = c.password;
        // The address holds the password in clear, as a proxy client needs it. The stars appear
        // only in the messages, so this text must not be put into one as it is.
        EXPECT_EQ(PolicyProxyAddress(policy).view(), std::u16string_view(c.address));
    }
}

TEST_F(PolicyTest, PassesItsModeOnToTheSections) {
    // Holds faults for both flags: two rules naming categories that do not exist and a pinned
    // certificate that is not in the store. The rules go into rules1 here, and they are looked up
    // like those in rules2.
    const auto policy = With(ValidPolicy(), [](auto& p) {
        p.moroEdrSettings.useClientPinnedCertificate = true;
        p.appControlSettings.rules1.push_back({u"Missing"});
        p.appControlSettings.rules1.push_back({u"Other"});
    });
    const auto missing = [](const std::string& name) {
        return ExpectedMessage{Msg::IncorrectSettingsMustExists2,
                               {"AppControlCategory", name},
                               "Incorrect settings: 'AppControlCategory' '" + name + "' must exist"};
    };
    // Neither flag is set: the first unknown category refuses the section, so the second one and
    // the certificate are not reached.
    Expect("default mode", policy, ozu::eFail, {missing("Missing")});
    // Both flags get through to their sections: the unknown categories become warnings and the
    // certificate is not looked up, so the bundle ends with sFalse. Joining the flags gives an
    // integer, hence the cast back to the mode type.
    Expect("both flags", policy, ozu::sFalse, {missing("Missing"), missing("Other")},
           static_cast<modes::Type>(modes::AllowUnknownCategories | modes::SkipClientCertificate));
    // Only the categories are relaxed. Their two warnings let the check go on to the later
    // section, where the lack of a certificate refuses the bundle.
    Expect("certificate looked up", policy, ozu::eFail,
           {missing("Missing"),
            missing("Other"),
            {Msg::ClientCertificateNotFound, {}, "Client certificate is not found"}},
           modes::AllowUnknownCategories);
}

}  // namespace
}  // namespace qel::validators
