#include "product_bl/event_demultiplexer/owner_restricted_types.h"

#include <algorithm>
#include <iterator>

#include "qel_common/types/enums.h"

namespace qel {

namespace {

using types::EventName;

// Sorted by value: the lookup is a binary search.
constexpr EventName::Type kOwnerRestrictedTypes[] = {
    EventName::IntegrityCheckFailed,
    EventName::TaskSettingsChanged,
    EventName::TaskScheduleChanged,
    EventName::TaskCreated,
    EventName::TaskDeleted,
    EventName::ThreatDetected,
    EventName::ObjectDeleted,
    EventName::ObjectDisinfected,
    EventName::ObjectNotDisinfected,
    EventName::ObjectNotProcessed,
    EventName::ObjectProcessed,
    EventName::ObjectProcessingError,
    EventName::ObjectProcessingStarted,
    EventName::ObjectRemovedFromBackup,
    EventName::ObjectRestoredFromBackup,
    EventName::ObjectSavedToBackup,
    EventName::ObjectSaveToBackupFailed,
    EventName::OtherObjectDetected,
    EventName::PackedObjectDetected,
    EventName::ApplicationStopped,
    EventName::ApplicationStarted,
    EventName::ApplicationSettingsChanged,
    EventName::BasesAttached,
    EventName::BasesIntegrityCheckOK,
    EventName::BasesIntegrityCheckFailed,
    EventName::NothingToUpdate,
    EventName::UpdateError,
    EventName::BasesRollbackCompleted,
    EventName::BasesRollbackError,
    EventName::RetranslationError,
    EventName::UpdateSourceSelected,
    EventName::FileUpdateStarted,
    EventName::FileUpdateFinished,
    EventName::FileDownloadStarted,
    EventName::ModuleDownloaded,
    EventName::ModuleNotDownloaded,
    EventName::PolicyNotApplied,
    EventName::ODSProgressChanged,
    EventName::OnDemandTaskInterrupted,
    EventName::SettingLocaleFailed,
    EventName::BackupObjectRemovedSoon,
    EventName::IxaServiceProtocolNotSupported,
    EventName::IxaServiceUnavailable,
    EventName::MorletUpdateDone,
    EventName::SystemIntegrityIssue,
    EventName::SystemIntegrityOk,
    EventName::BaselineBuilt,
    EventName::SystemIntegrityMonitorAlarmOverflow,
    EventName::ObjectIntegrityCannotBeChecked,
    EventName::IntegrityMonitorError,
    EventName::EncryptionDetected,
    EventName::HostBlocked,
    EventName::HostNotBlocked,
    EventName::HostUnblocked,
    EventName::NetworkActivityAllowed,
    EventName::NetworkActivityBlocked,
    EventName::PatchInstallError,
    EventName::PatchRollbackCompleted,
    EventName::PatchRollbackError,
    EventName::DeviceConnected,
    EventName::DeviceDisconnected,
    EventName::NetworkSettingsChanged,
    EventName::PhishingDetected,
    EventName::AccessAllowed,
    EventName::AccessBlocked,
    EventName::ObjectSkipped,
    EventName::DangerousLinkOpened,
    EventName::PreviouslyOpenedLinkDetected,
    EventName::NetworkAttackDetected,
    EventName::DeviceStateChanged,
    EventName::ContainerStopped,
    EventName::ContainerSkipped,
    EventName::ImageSkipped,
    EventName::ImageDeleted,
    EventName::RoleGranted,
    EventName::RoleRevoked,
    EventName::UntrustedCertificateDetected,
    EventName::UntrustedCertificateAllowed,
    EventName::DomainAutoExcluded,
    EventName::UntrustedCertificateBlocked,
    EventName::WebTrafficProcessingStuckDetected,
    EventName::ApplicationStartupAllowed,
    EventName::ApplicationStartupAllowedInTestMode,
    EventName::ApplicationStartupBlocked,
    EventName::ApplicationStartupBlockedInTestMode,
    EventName::PasswordProtectedArchiveDetected,
};

static_assert(std::is_sorted(std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes)));
static_assert(std::adjacent_find(std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes)) ==
              std::end(kOwnerRestrictedTypes));

}  // namespace

bool IsEventTypeVisibleToUsers(std::uint32_t eventType) noexcept {
    return std::binary_search(std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes), eventType);
}

std::vector<std::uint32_t> GetEventTypesVisibleToUsers() {
    return {std::begin(kOwnerRestrictedTypes), std::end(kOwnerRestrictedTypes)};
}

}  // namespace qel
