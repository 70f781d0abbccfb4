/*
 * Hands the provider one source for each listed task, network, container, policy and export record
 * and for the structures they hold. The provider comes from the locator, and a single pass over a
 * local table registers the sources one by one until the table ends or one fails. Nested
 * structures such as UpdateSource stand in the table next to their holders.
 */
#include "qel_common/settings_records/settings_records_meta_info.h"

#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/container_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/exported_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/net_settings.h"
#include "qel_common/settings/policy_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/trusted_program.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings/web_settings.h"

namespace qel::settings {

result_t RegisterSettingsRecordsMetaInfo(ozu::IServiceLocator* locator) {
    if (locator == nullptr) {
        return ozu::eInvalidArgument;
    }
    // Without a provider there is nothing to register with, so the failure of the lookup goes back
    // to the caller unchanged.
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    if (const result_t result = ozu::GetInterface(locator, provider.Ref()); OZU_FAILED(result)) {
        return result;
    }
    using ozu::meta::kMetaInfoSourceOf;
    // A new record needs a row here as well as its Described specialization. TrustedProgram is
    // also in the list of RegisterSettingsMetaInfo; both name the same source, so the two
    // functions can be called on one provider.
    const ozu::SerObjMetaInfoSource* const records[] = {
        &kMetaInfoSourceOf<NetworkPort>,           &kMetaInfoSourceOf<NetSettings>,
        &kMetaInfoSourceOf<ContainerSettings>,     &kMetaInfoSourceOf<PacketRule>,
        &kMetaInfoSourceOf<AddressList>,           &kMetaInfoSourceOf<FirewallSettings>,
        &kMetaInfoSourceOf<IdsSettings>,           &kMetaInfoSourceOf<DeviceSchedule>,
        &kMetaInfoSourceOf<DeviceRuleSchedule>,    &kMetaInfoSourceOf<DeviceRule>,
        &kMetaInfoSourceOf<DeviceControlSettings>, &kMetaInfoSourceOf<AppControlCategory>,
        &kMetaInfoSourceOf<AppControlRule>,        &kMetaInfoSourceOf<AppControlSettings>,
        &kMetaInfoSourceOf<UpdateSource>,          &kMetaInfoSourceOf<CommonUpdateSettings>,
        &kMetaInfoSourceOf<UpdateSettings>,        &kMetaInfoSourceOf<BackupSettingsBase>,
        &kMetaInfoSourceOf<BackupSettings>,        &kMetaInfoSourceOf<WebAvSettings>,
        &kMetaInfoSourceOf<RdmSettings>,           &kMetaInfoSourceOf<TrustedProgram>,
        &kMetaInfoSourceOf<SystemWatcherSettings>, &kMetaInfoSourceOf<EdrServer>,
        &kMetaInfoSourceOf<MoroEdrSettings>,       &kMetaInfoSourceOf<InventoryScanSettings>,
        &kMetaInfoSourceOf<ContainerScanSettings>, &kMetaInfoSourceOf<RollbackSettings>,
        &kMetaInfoSourceOf<QelPolicySettings>,     &kMetaInfoSourceOf<ExportedTaskSettings>,
        &kMetaInfoSourceOf<ExportedSettings>};
    // A failure leaves the rows before it registered and the rows after it untried. A later call
    // starts again from the first row, which works because repeated registration is accepted.
    for (const ozu::SerObjMetaInfoSource* source : records) {
        if (const result_t result = provider->RegisterMetaInfoSource(source); OZU_FAILED(result)) {
            return result;
        }
    }
    return ozu::sOk;
}

}  // namespace qel::settings
