/*
 * Pins down which event numbers belong to the set returned by GetSyslogEventTypes. One test
 * samples members and non-members by enumerator; the other spells out the whole membership as
 * names, turns them into numbers through FromString and compares the two sets. Both read the same
 * shared set and change nothing, so they can run in either order. Adding an event to the product's
 * set, or taking one out, therefore needs the matching edit in the name list.
 */
#include "qel_common/tools/syslog_events/syslog_events.h"

#include <gtest/gtest.h>

#include "qel_common/types/enum_names.h"
#include "qel_common/types/enums.h"

namespace qel::tools {
namespace {

using qel::types::EventName;

// Samples both sides of the boundary, so a failure here points to a single number, where the full
// comparison below reports two whole sets.
TEST(SyslogEventTypesTest, HoldsTheSyslogEventsOnly) {
    const auto& types = GetSyslogEventTypes();
    for (const uint32_t member : std::initializer_list<uint32_t>{
             EventName::ApplicationSettingsChanged, EventName::ThreatDetected, EventName::TaskStateChanged,
             EventName::IntegrityCheckFailed, EventName::CertificateExpired}) {
        EXPECT_TRUE(types.contains(member)) << member;
    }
    // Spelling out the element type lets enumerators and plain integers stand in one braced list;
    // the loop could not deduce a type from a mix such as DriveUnblocked and 7u.
    for (const uint32_t other : std::initializer_list<uint32_t>{
             EventName::ObjectProcessed, EventName::ObjectProcessingStarted, EventName::UpdateSourceSelected,
             EventName::DriveUnblocked, 7u, 161u, 1000u}) {
        EXPECT_FALSE(types.contains(other)) << other;
    }
}

TEST(SyslogEventTypesTest, MatchesTheListOfSyslogEventNames) {
    // The whole set, by name, so that a member added or lost shows here.
    const char* const names[] = {
        "IntegrityCheckFailed",
        "TaskStateChanged",
        "TaskSettingsChanged",
        "TaskScheduleChanged",
        "TaskCreated",
        "TaskDeleted",
        "ThreatDetected",
        "ObjectDeleted",
        "ObjectDisinfected",
        "ObjectNotDisinfected",
        "ObjectNotProcessed",
        "ObjectProcessingError",
        "ObjectSavedToBackup",
        "ObjectSaveToBackupFailed",
        "OtherObjectDetected",
        "PackedObjectDetected",
        "ApplicationStopped",
        "ApplicationStarted",
        "ApplicationSettingsChanged",
        "TaskNotStarted",
        "BasesIntegrityCheckFailed",
        "BasesApplied",
        "UpdateError",
        "BasesRollbackCompleted",
        "BasesRollbackError",
        "BasesAreTotallyOutOfDate",
        "BasesAreOutOfDate",
        "OnDemandTaskInterrupted",
        "BackupSizeLimitReached",
        "BackupObjectRemovedSoon",
        "IxaServiceProtocolNotSupported",
        "SystemIntegrityIssue",
        "SystemIntegrityOk",
        "BaselineBuilt",
        "ObjectIntegrityCannotBeChecked",
        "IntegrityMonitorError",
        "EncryptionDetected",
        "HostBlocked",
        "HostNotBlocked",
        "HostUnblocked",
        "NetworkActivityAllowed",
        "NetworkActivityBlocked",
        "OSRebootRequired",
        "ProgramRestartRequired",
        "PatchDownloaded",
        "PatchInstalled",
        "PatchInstallError",
        "PatchRollbackCompleted",
        "PatchRollbackError",
        "ProductModuleInstalled",
        "IxaStateChanged",
        "DeviceConnected",
        "DeviceDisconnected",
        "NetworkSettingsChanged",
        "DeviceBlocked",
        "DeviceUnblocked",
        "PhishingDetected",
        "AccessAllowed",
        "AccessBlocked",
        "DangerousLinkOpened",
        "PreviouslyOpenedLinkDetected",
        "NetworkAttackDetected",
        "DeviceStateChanged",
        "ContainerStopped",
        "ContainerSkipped",
        "ImageSkipped",
        "ImageDeleted",
        "RoleGranted",
        "RoleRevoked",
        "UntrustedCertificateDetected",
        "UntrustedCertificateAllowed",
        "DomainAutoExcluded",
        "UntrustedCertificateBlocked",
        "WebTrafficProcessingStuckDetected",
        "IxaServiceChanged",
        "FileInterceptorError",
        "KernelModuleBuildFailed",
        "PasswordProtectedArchiveDetected",
        "DeviceBlockedInTestMode",
        "DeviceUnblockedInTestMode",
        "CertificateAdded",
        "CertificateRemoved",
        "CertificateExpired",
    };
    // A set drops order and duplicates, so the names may be listed in any order, and a name listed
    // twice would go unnoticed.
    std::set<uint32_t> expected;
    for (const char* name : names) {
        expected.insert(qel::types::FromString<EventName::Type>(name));
    }
    // Equality needs the same size and the same elements, so an extra number fails as surely as an
    // absent one.
    EXPECT_EQ(GetSyslogEventTypes(), expected);
    // Comparing addresses, not contents, shows that both calls refer to one object; a set built in
    // a new place for each call would fail.
    EXPECT_EQ(&GetSyslogEventTypes(), &GetSyslogEventTypes());
}

}  // namespace
}  // namespace qel::tools
