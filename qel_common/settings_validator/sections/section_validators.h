#pragma once

// The validators of the settings sections that the settings check dispatches to directly: the
// application and network settings, and the update, behaviour detection, backup, web protection,
// removable drives, device control, application control, encryption guard and host blocker,
// inventory scan, container scan and detection-and-response agent settings. Each appends one
// message per fault to the caller's list and answers 0 or a negative result (application control
// may answer sExplicitAcceptRequired). Where a fault refuses a record, the checks after it run on
// unless noted. The tracer may be null. Stateless: any thread may validate, each with its own list.

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings/web_settings.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/settings_validator/sections/validation_modes.h"

namespace qel::validators {

// The proxy, the Samba and NFS configuration paths, the trace folder and limits, the size limit of
// blocked file names, whether the certified version allows UseMDR, then the exclusion lists.
result_t ValidateAppSettings(ozu::ITracer* tracer, const qel::settings::AppSettings& settings,
                             bool checkCertified, ValidationMessages& messages);

// Excluded domains (bare host names), then the watched ports; the first fault ends the check.
result_t ValidateNetSettings(ozu::ITracer* tracer, const qel::settings::NetSettings& settings,
                             ValidationMessages& messages);

// Whether the certified version allows automatic patch download.
result_t ValidateUpdaterSettings(ozu::ITracer* tracer, const qel::settings::UpdateSettings& settings,
                                 bool checkCertified, ValidationMessages& messages);
// The connection timeout, then the custom sources; the first fault ends the check.
result_t ValidateCommonUpdateSettings(ozu::ITracer* tracer,
                                      const qel::settings::CommonUpdateSettings& settings,
                                      ValidationMessages& messages);

// The trusted programs; the first refused one ends the check.
result_t ValidateSystemWatcherSettings(ozu::ITracer* tracer,
                                       const qel::settings::SystemWatcherSettings& settings,
                                       ValidationMessages& messages);

// The backup folder must be an existing absolute path.
result_t ValidateBackupSettings(ozu::ITracer* tracer, const qel::settings::BackupSettings& settings,
                                ValidationMessages& messages);
// The size limit and the days to keep; both are checked.
result_t ValidateBackupSettingsBase(ozu::ITracer* tracer, const qel::settings::BackupSettingsBase& settings,
                                    ValidationMessages& messages);

// No trusted address may be empty.
result_t ValidateWebAvSettings(ozu::ITracer* tracer, const qel::settings::WebAvSettings& settings,
                               ValidationMessages& messages);

// Nothing of these settings can be wrong.
result_t ValidateRdmSettings(ozu::ITracer* tracer, const qel::settings::RdmSettings& settings,
                             ValidationMessages& messages);

// The scope under the encryption guard's filters.
result_t ValidateEncryptionGuardHostBlockerSettings(
    ozu::ITracer* tracer, const qel::settings::EncryptionGuardHostBlockerSettings& settings,
    ValidationMessages& messages);
// The blocking time (at least one minute), then the exclusion masks.
result_t ValidateHostBlockerSettings(ozu::ITracer* tracer,
                                     const qel::settings::EncryptionGuardHostBlockerSettings& settings,
                                     ValidationMessages& messages);

// The scope under the file-integrity filter.
result_t ValidateInventoryScanSettings(ozu::ITracer* tracer,
                                       const qel::settings::InventoryScanSettings& settings,
                                       ValidationMessages& messages);

// The scan settings part.
result_t ValidateContainerScanSettings(ozu::ITracer* tracer,
                                       const qel::settings::ContainerScanSettings& settings,
                                       ValidationMessages& messages);

// Category names (not empty, unique, not "GoldenImage"), their paths and hashes, then the categories
// the rules name; sExplicitAcceptRequired for settings that put the allow-list mode into force.
result_t ValidateAppControlSettings(ozu::ITracer* tracer, const qel::settings::AppControlSettings& settings,
                                    ValidationMessages& messages, modes::Type mode);

// The schedules (named, and parsed by the locator's IWeekScheduleParser), then the schedules the
// rules of each drive class name.
result_t ValidateDeviceControlSettings(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                       const qel::settings::DeviceControlSettings& settings,
                                       ValidationMessages& messages);

// The servers, the timeouts and limits, then (unless the mode skips it) that the client certificate
// it asks for is stored with the locator's ICertificatesManager. Every fault makes it eFail.
result_t ValidateMoroEdrSettings(ozu::IServiceLocator* sl, const qel::settings::MoroEdrSettings& settings,
                                 ValidationMessages& messages, modes::Type mode);

// Reads the client certificate of the agent's connection: message 462 when none is stored, 644 when
// it cannot be read; its secret is wiped before the certificate is released.
result_t ValidateClientCertificate(ozu::IServiceLocator* sl, ValidationMessages& messages);

}  // namespace qel::validators
