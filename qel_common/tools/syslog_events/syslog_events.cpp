#include "qel_common/tools/syslog_events/syslog_events.h"

#include "qel_common/types/enums.h"

namespace qel::tools {
namespace {

using qel::types::EventName;

constexpr EventName::Type kSyslogEvents[] = {
    EventName::IntegrityCheckFailed,
    EventName::TaskStateChanged,
    EventName::TaskSettingsChanged,
    EventName::TaskScheduleChanged,
    EventName::TaskCreated,
    EventName::TaskDeleted,
    EventName::ThreatDetected,
    EventName::ObjectDeleted,
    EventName::ObjectDisinfected,
    EventName::ObjectNotDisinfected,
    EventName::ObjectNotProcessed,
    EventName::ObjectProcessingError,
    EventName::ObjectSavedToBackup,
    EventName::ObjectSaveToBackupFailed,
    EventName::OtherObjectDetected,
    EventName::PackedObjectDetected,
    EventName::ApplicationStopped,
    EventName::ApplicationStarted,
    EventName::ApplicationSettingsChanged,
    EventName::TaskNotStarted,
    EventName::BasesIntegrityCheckFailed,
    EventName::BasesApplied,
    EventName::UpdateError,
    EventName::BasesRollbackCompleted,
    EventName::BasesRollbackError,
    EventName::BasesAreTotallyOutOfDate,
    EventName::BasesAreOutOfDate,
    EventName::OnDemandTaskInterrupted,
    EventName::BackupSizeLimitReached,
    EventName::BackupObjectRemovedSoon,
    EventName::IxaServiceProtocolNotSupported,
    EventName::SystemIntegrityIssue,
    EventName::SystemIntegrityOk,
    EventName::BaselineBuilt,
    EventName::ObjectIntegrityCannotBeChecked,
    EventName::IntegrityMonitorError,
    EventName::EncryptionDetected,
    EventName::HostBlocked,
    EventName::HostNotBlocked,
    EventName::HostUnblocked,
    EventName::NetworkActivityAllowed,
    EventName::NetworkActivityBlocked,
    EventName::OSRebootRequired,
    EventName::ProgramRestartRequired,
    EventName::PatchDownloaded,
    EventName::PatchInstalled,
    EventName::PatchInstallError,
    EventName::PatchRollbackCompleted,
    EventName::PatchRollbackError,
    EventName::ProductModuleInstalled,
    EventName::IxaStateChanged,
    EventName::DeviceConnected,
    EventName::DeviceDisconnected,
    EventName::NetworkSettingsChanged,
    EventName::DeviceBlocked,
    EventName::DeviceUnblocked,
    EventName::PhishingDetected,
    EventName::AccessAllowed,
    EventName::AccessBlocked,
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
    EventName::IxaServiceChanged,
    EventName::FileInterceptorError,
    EventName::KernelModuleBuildFailed,
    EventName::PasswordProtectedArchiveDetected,
    EventName::DeviceBlockedInTestMode,
    EventName::DeviceUnblockedInTestMode,
    EventName::CertificateAdded,
    EventName::CertificateRemoved,
    EventName::CertificateExpired,
};

}  // namespace

const std::set<uint32_t>& GetSyslogEventTypes() {
    static const std::set<uint32_t> types(std::begin(kSyslogEvents), std::end(kSyslogEvents));
    return types;
}

}  // namespace qel::tools
