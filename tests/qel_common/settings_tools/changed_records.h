/*
 * Builds settings records with fixed, known contents, so that a test can write one, read it back
 * and compare the two. Changed<T>() default-constructs a record and hands it to the ChangeRecord
 * overload for T, while ForEachRecordKind supplies one T after another to the caller's templated
 * call operator. Three helpers build the packet rule, scan scope and scan options that more than
 * one record uses. Nothing is kept between calls, so two calls for one kind give equal records. A
 * new kind needs an overload above Changed and a line in ForEachRecordKind; forgetting that line
 * breaks no build.
 */
#pragma once

// Every settings record kind with its fields and lists away from their defaults, for the tests of what
// writes, reads and applies whole records. ChangeRecord(record) changes a record of one kind;
// ForEachRecordKind calls a test once for each kind, so that a new kind is tested wherever records
// are. Header only; the records need their meta information registered to be held.

#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings/path_lists.h"
#include "qel_common/settings/policy_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings/web_settings.h"

namespace qel::testing {

using namespace qel::settings;
using ozu::types::string16_t;
using ozu::types::string8_t;

// Gives related fields different values, such as remote ports 80-90 against local port 8080, so
// that a field dropped or swapped on the way shows in a comparison. The firewall and policy
// records both carry this rule.
inline PacketRule BlockingRule() {
    PacketRule rule;
    rule.name = u"Packet rule #0 with a name longer than the inline buffer";
    rule.action = qel::types::PacketAction::Block;
    rule.direction = qel::types::PacketDirection::Incoming;
    rule.protocol = qel::types::PacketProtocol::TCP;
    rule.remotePorts = u"80-90";
    rule.localPorts = u"8080";
    // The ICMP fields are filled although the protocol is TCP: the rule is data to be carried, not
    // one meant to match traffic.
    rule.icmpType = u"8";
    rule.icmpCode = u"0";
    rule.remoteAddress = u"Trusted";
    rule.localAddress = u"10.0.0.0/8";
    rule.flag1 = true;
    return rule;
}

// Two scan areas, the second the default one, and an exclusion.
inline ScanScope ChangedScope() {
    ScanArea area;
    area.name = u"Home folders";
    area.path = "/home";
    area.area_mask = {string8_t("*.sh"), string8_t("*.py")};
    area.flags = 4;
    ScanExclusion exclusion;
    exclusion.description = u"caches";
    exclusion.path = "/var/cache";
    exclusion.area_mask = {string8_t("*")};
    exclusion.use = true;
    ScanScope scope;
    // An element with nothing but default values still counts: code that drops it would leave one
    // area instead of two.
    scope.areas = {area, ScanArea()};
    scope.exclusions = {exclusion};
    return scope;
}

// Shared by the on-demand and on-access records; fields not assigned here keep their defaults in
// both.
inline ScanSettings ChangedScan() {
    ScanSettings s;
    s.timeLimit = 9999;
    s.firstAction = qel::types::Action::Remove;
    s.useExcludeThreats = true;
    s.excludeThreats = {string8_t("EICAR*")};
    s.excludeMasks = {string8_t("*.iso")};
    s.heuristicLevel = qel::types::HeuristicLevel::Deep;
    return s;
}

inline void ChangeRecord(AppSettings& s) {
    s.traceLevel = qel::types::TraceLevel::MediumDetailed;
    // The space and the trailing slash are part of the value and have to come back as they are.
    s.traceFolder = u"/var/log/trace folder/";
    s.traceMaxFileSize = 2048;
    s.useProxy = true;
    s.proxyServer = u"http://proxy.local:3128";
    s.excludedMountPoints = {string8_t("/mnt/a"), string8_t("/mnt/b")};
    s.useIXA = qel::types::IxaUsage::Extended;
}

inline void ChangeRecord(ODSSettings& s) {
    s.scan = ChangedScan();
    s.scope = ChangedScope();
    s.scanPriority = qel::types::ScanPriority::Idle;
    s.scanBootSectors = true;
    s.deviceNameMasks = {string8_t("/**")};
}

inline void ChangeRecord(OASSettings& s) {
    s.scan = ChangedScan();
    s.scope.scanScope = ChangedScope();
    // The braces go by position: the outer pair is the list, the next its single entry, made of a
    // program, a path and a mask list. Reordering the members of the entry type changes what these
    // values mean.
    s.scope.trustedPrograms = {{{string8_t("/usr/bin/backup")}, string8_t("/srv"), {string8_t("*.tar")}}};
    s.scanByAccessType = qel::types::ScanByAccessType::OpenAndModify;
}

inline void ChangeRecord(FIMSettings& s) {
    s.scope = ChangedScope();
    s.identifier = u"2f0c1d7e-9b1a-4c55-8d0e-7a1b2c3d4e5f";
}

inline void ChangeRecord(OnDemandFIMSettings& s) {
    // Only the scope of the embedded record is changed, without going through another overload, so
    // its other fields stay at their defaults.
    s.fim.scope = ChangedScope();
    s.checkFileHash = true;
}

inline void ChangeRecord(EncryptionGuardHostBlockerSettings& s) {
    s.scope = ChangedScope();
    s.excludeMasks = {string8_t("*.tmp")};
    s.blockTime = 90;
}

inline void ChangeRecord(TaskSchedule& s) {
    s.ruleType = ScheduleRule::Weekly;
    // The weekday after the semicolon goes with the weekly rule set above; change the two
    // together.
    s.startTime = u"15:50:00;Fri";
    // Zero and false are real values here. Code that takes them for "not set" would put the
    // defaults back and fail the comparison.
    s.randomInterval = 0;
    s.runMissedStartRules = false;
}

inline void ChangeRecord(PathListsRecord& s) {
    s.list2 = {string8_t("/opt")};
    s.flag3 = false;
    s.number2 = 12;
}

inline void ChangeRecord(FlaggedListRecord& s) {
    s.flag2 = true;
    s.list1 = {string8_t("a"), string8_t("b")};
}

// A record without fields stays as it is.
inline void ChangeRecord(RollbackSettings&) {}

inline void ChangeRecord(NetSettings& s) {
    // One short and one long entry, 11 and 37 characters, so that strings of different sizes share
    // a list.
    s.excludedDomains = {string8_t("example.org"), string8_t("a-much-longer-domain-name.example.com")};
    s.networkPorts = {NetworkPort{string8_t("HTTP"), 80},
                      NetworkPort{string8_t("proxy port with a long name"), 3128}};
}

inline void ChangeRecord(ContainerSettings& s) {
    s.namespaceMonitoring = s.useDocker = s.useCrio = s.usePodman = s.useRunc = true;
    s.dockerSocket = "tcp://127.0.0.1:2375";
    s.crioConfigFilePath = "/etc/crio/crio.conf.d/01-local.conf";
    s.podmanBinaryPath = "/usr/local/bin/podman";
    s.podmanRootFolder = "/srv/containers/storage";
    s.runcBinaryPath = "/usr/local/sbin/runc";
    s.runcRootFolder = "/run/other-runc-root-folder";
}

inline void ChangeRecord(FirewallSettings& s) {
    s.defaultIncomingAction = qel::types::PacketAction::Block;
    s.defaultIncomingPacketAction = qel::types::PacketAction::Block;
    s.flag1 = false;
    s.packetRules = {BlockingRule(), PacketRule{}};
    s.networkZonesTrusted.address = {string16_t(u"192.168.0.0/16")};
    // The zones get lists of one, two and one entries with different contents, so a zone stored in
    // another's place is noticed. The two entries here also mix an IPv6 prefix with a plain IPv4
    // address.
    s.networkZonesLocal.address = {string16_t(u"fe80::/10"), string16_t(u"10.1.1.1")};
    s.networkZonesPublic.address = {string16_t(u"0.0.0.0/0")};
}

inline void ChangeRecord(IdsSettings& s) {
    s.value1 = 0;
    s.blockAttackingHosts = false;
    // One more than the largest signed 16-bit number, 32767, so a detour through such a type would
    // turn it into -32768.
    s.blockDurationMinutes = 32768;
    s.useExcludeIPs = true;
    // Both entries carry a port. In the IPv6 one the brackets keep the colons of the address apart
    // from the one before 443, and %2 is the zone index, so splitting at the first colon would
    // break it.
    s.excludeIPs = {string16_t(u"10.0.0.1:8080"), string16_t(u"[fe80::1%2]:443")};
}

inline void ChangeRecord(DeviceControlSettings& s) {
    s.rulesAction = qel::types::DeviceRulesAction::TestRules;
    s.hardDrive = qel::types::DriveAccess::ByRule;
    s.printer = qel::types::DeviceClassAccess::Block;
    s.networkAdapter = qel::types::NetworkAdapterAccess::Allow;
    s.soundAdapter = qel::types::DeviceClassAccess::Allow;
    s.usb = qel::types::BusAccess::Block;
    s.fireWire = qel::types::BusAccess::Block;
    s.list1 = {string16_t(u"a device entry")};
    DeviceSchedule nights;
    nights.name = u"Nights";
    nights.daysHours = u"Mon-Fri 22:00-06:00";
    nights.day1 = 0xC0003F;
    nights.day7 = 0;
    // Appended rather than assigned, so schedules that a default record may hold stay in front.
    s.schedules.push_back(nights);
    // Indexing needs a default record that already has a hard drive rule with at least one
    // schedule; the floppy and optical rules below need an entry of their own as well. Do not pass
    // a record whose rule lists were emptied.
    s.hardDriveRules[0].schedules[0].access = qel::types::DeviceRuleAccess::Block;
    // An empty list is a value too: a reader that treats "no entries" as "keep the default" would
    // bring the default rules back.
    s.removableDriveRules.clear();
    // Repeats the name of the schedule appended above, so the two texts have to change together.
    s.floppyDriveRules[0].schedules.push_back(DeviceRuleSchedule{false, u"Nights"});
    s.opticalDriveRules[0].user = u"operators";
}

inline void ChangeRecord(AppControlSettings& s) {
    s.appControlMode = qel::types::AppControlMode::AllowList;
    s.appControlRulesAction = qel::types::AppControlRulesAction::TestRules;
    AppControlCategory editors;
    editors.name = u"Editors";
    editors.includeFileNames = {string16_t(u"/usr/bin/vi")};
    editors.includeFolders = {string16_t(u"/opt/editors/")};
    // This hash has 32 hex digits and the excluded one below 16, so the lists are not tied to one
    // length.
    editors.includeHashes = {string8_t("0123456789abcdef0123456789abcdef")};
    editors.excludeFileNames = {string16_t(u"/usr/bin/ed")};
    editors.excludeFolders = {string16_t(u"/opt/editors/old/")};
    editors.excludeHashes = {string8_t("fedcba9876543210")};
    s.categories = {editors};
    s.rules1 = {AppControlRule{u"GoldenImage"}};
    // The first rule carries the name of the category built above, whereas the one in rules1 names
    // a category this record does not list.
    s.rules2 = {AppControlRule{u"Editors"}, AppControlRule{u""}};
}

inline void ChangeRecord(UpdateSettings& s) {
    s.common.sourceType = qel::types::UpdateSourceType::Custom;
    s.common.useUXServersWhenUnavailable = false;
    s.common.connectionTimeout = 120;
    // The two sources differ in kind, a URL and a local folder, and in their flag, so a lost order
    // or a flag attached to the wrong source shows.
    s.common.customSources = {UpdateSource{string8_t("https://updates.example.com/"), false},
                              UpdateSource{string8_t("/srv/mirror"), true}};
    s.autoPatchDownload = true;
    s.applicationUpdateMode = qel::types::ApplicationUpdateMode::DownloadAndInstall;
}

inline void ChangeRecord(BackupSettings& s) {
    // Different numbers from those of the overload for the base record below: 0 and 999999 here,
    // 3653 and 1 there. Between them each field is seen with a small and a large value.
    s.base.daysToLive = 0;
    s.base.backupSizeLimit = 999999;
    s.backupFolder = u"/srv/backup";
}

inline void ChangeRecord(BackupSettingsBase& s) {
    s.daysToLive = 3653;
    s.backupSizeLimit = 1;
}

inline void ChangeRecord(WebAvSettings& s) {
    s.trustedAddresses = {string16_t(u"intranet.example.com"), string16_t(u"10.0.0.1")};
    // The address list is filled while its switch is turned off: the entries have to be kept even
    // when they are not in use.
    s.useTrustedAddresses = s.checkMalicious = s.checkPhishing = false;
    s.useHeuristicForPhishing = false;
    s.checkAdware = s.checkOther = true;
    s.value1 = 0;
}

inline void ChangeRecord(RdmSettings& s) {
    // The two drive kinds get different modes, so exchanging them would be noticed.
    s.scanRemovableDrives = qel::types::RemovableDriveScanMode::DetailedScan;
    s.scanOpticalDrives = qel::types::RemovableDriveScanMode::QuickScan;
    s.flag1 = true;
}

inline void ChangeRecord(SystemWatcherSettings& s) {
    s.trustedPrograms = {TrustedProgram{string8_t("/usr/sbin/backup-agent")}, TrustedProgram{string8_t("")}};
    s.flag1 = true;
    s.value1 = 1;
}

inline void ChangeRecord(MoroEdrSettings& s) {
    s.servers = {EdrServer{u"edr.example.com", 8443}, EdrServer{}};
    s.useClientPinnedCertificate = true;
    s.synchronizationPeriod = 60;
    s.connectionTimeout = 60000;
    s.requestTimeout = 1;
    // The event limits below are set even though the count limits are switched off here, so they
    // must be carried regardless of the switch.
    s.enableTelemetry = s.useRequestCountLimits = false;
    s.maximumDataTransferTime = 3600;
    s.maximumNumberOfEventsInHour = 10;
    s.eventLimitExceededPercentage = 100;
}

inline void ChangeRecord(InventoryScanSettings& s) {
    s.scanBinaries = s.scanScripts = s.scanAllExecutable = false;
    s.createGoldenImage = true;
    // Changes the first area in place, which needs a default record with at least one area and
    // leaves that area's remaining fields at their defaults.
    s.scope.areas[0].path = "/opt";
    s.scope.areas[0].area_mask = {string8_t("*.sh"), string8_t("*.py")};
    ScanExclusion tmp;
    tmp.description = u"temporary files";
    tmp.path = "/opt/tmp";
    tmp.area_mask = {string8_t("*")};
    tmp.use = true;
    // Appended, so exclusions that a default record may hold stay in front of it.
    s.scope.exclusions.push_back(tmp);
    s.value1 = 0;
}

inline void ChangeRecord(ContainerScanSettings& s) {
    s.scan.sizeLimit = 100;
    s.scan.useExcludeMasks = true;
    s.scan.excludeMasks = {string8_t("*.iso")};
    s.scanPriority = qel::types::ScanPriority::High;
    s.scanContainers = s.scanImages = false;
    s.containerMask = "web-*";
    s.imageMask = "registry.example.com/*";
    s.deepScan = true;
    s.containerScanAction = qel::types::ContainerScanAction::StopContainer;
    s.imageAction = qel::types::ImageAction::Delete;
}

// Touches only a field or so of each nested record instead of calling the other overloads. Most
// nested fields therefore keep their defaults, and what matters here is that each part lands in
// the right place within the policy.
inline void ChangeRecord(QelPolicySettings& s) {
    s.oasSettings.scan.firstAction = qel::types::Action::Block;
    s.oafimSettings.excludeMasks = {string8_t("*.swp")};
    s.firewallSettings.packetRules = {BlockingRule()};
    s.deviceControlSettings.usb = qel::types::BusAccess::Block;
    s.idsSettings.excludeIPs = {string16_t(u"10.0.0.0/8")};
    s.netSettings.excludedDomains = {string8_t("example.org")};
    s.useProxy = s.useProxyAuthentication = true;
    s.proxyHost = u"proxy.example.com";
    // The largest port number and the largest unsigned 16-bit value; read as a signed 16-bit
    // number it would become -1.
    s.proxyPort = 65535;
    s.proxyUserName = u"user";
    s.proxyPassword = u"a password";
    s.backupSettings.daysToLive = 7;
    s.excludedMountPoints = {string8_t("/mnt/nfs")};
    s.containerSettings.useDocker = true;
    s.memScanExcludedProgramPaths = {string8_t("/usr/bin/java")};
    // Needs a default policy with at least one server; only the address changes, so the port stays
    // at its default.
    s.moroEdrSettings.servers[0].address = u"edr";
}

// T has to be default-constructible. The overload for a record type from another namespace must be
// declared above this template: when the template is instantiated, only argument-dependent lookup
// can add later declarations, and it searches the namespaces of the argument, not this one.
template <class T>
T Changed() {
    T record;
    ChangeRecord(record);
    return record;
}

// Calls f.template operator()<T>() for every settings record kind T.
template <class F>
void ForEachRecordKind(F&& f) {
    // T appears in no function argument, so it is given explicitly, and the word template is
    // needed because the type of f depends on F; without it the < would be read as less-than. The
    // same f is called throughout, so it can collect results across kinds.
    f.template operator()<AppSettings>();
    f.template operator()<ODSSettings>();
    f.template operator()<OASSettings>();
    f.template operator()<FIMSettings>();
    f.template operator()<OnDemandFIMSettings>();
    f.template operator()<EncryptionGuardHostBlockerSettings>();
    f.template operator()<TaskSchedule>();
    f.template operator()<PathListsRecord>();
    f.template operator()<FlaggedListRecord>();
    f.template operator()<NetSettings>();
    f.template operator()<ContainerSettings>();
    f.template operator()<FirewallSettings>();
    f.template operator()<IdsSettings>();
    f.template operator()<DeviceControlSettings>();
    f.template operator()<AppControlSettings>();
    f.template operator()<UpdateSettings>();
    f.template operator()<BackupSettings>();
    f.template operator()<BackupSettingsBase>();
    f.template operator()<WebAvSettings>();
    f.template operator()<RdmSettings>();
    f.template operator()<SystemWatcherSettings>();
    f.template operator()<MoroEdrSettings>();
    f.template operator()<InventoryScanSettings>();
    f.template operator()<ContainerScanSettings>();
    // Changed gives a default record for this kind, so a test run over the kinds must not demand
    // that a changed record differs from a default one.
    f.template operator()<RollbackSettings>();
    f.template operator()<QelPolicySettings>();
}

}  // namespace qel::testing
