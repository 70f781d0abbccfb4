#include "platform/task_manager/task_types.h"

#include <algorithm>

#include "ozu/exceptions/exceptions.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings/web_settings.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/tools/task_defaults/task_defaults.h"

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;
using namespace qel::settings;

template <class T>
const ozu::SerObjMetaInfo& MetaOf() {
    return ozu::meta::MetaInfoOf<T>();
}

const ScanScope* NoScope(const ozu::any_struct_t&) {
    return nullptr;
}

template <class T, ScanScope T::*scope>
const ScanScope* ScopeOf(const ozu::any_struct_t& settings) {
    const T* record = ozu::anydescrptr_cast<T>(settings);
    return record == nullptr ? nullptr : &(record->*scope);
}

const ScanScope* OnDemandFimScope(const ozu::any_struct_t& settings) {
    const OnDemandFIMSettings* record = ozu::anydescrptr_cast<OnDemandFIMSettings>(settings);
    return record == nullptr ? nullptr : &record->fim.scope;
}

bool NoRestart(const ozu::any_struct_t&, const ozu::any_struct_t&) {
    return false;
}

// The backup storage keeps the folder it opened until the service stops.
bool BackupFolderChanged(const ozu::any_struct_t& before, const ozu::any_struct_t& after) {
    const BackupSettings* old = ozu::anydescrptr_cast<BackupSettings>(before);
    const BackupSettings* now = ozu::anydescrptr_cast<BackupSettings>(after);
    return old != nullptr && now != nullptr && old->backupFolder != now->backupFolder;
}

template <class T>
constexpr TaskTypeInfo Type(std::u16string_view name, TaskKind kind, bool creatable,
                            const ScanScope* (*scopeOf)(const ozu::any_struct_t&) = &NoScope,
                            bool (*needsRestart)(const ozu::any_struct_t&,
                                                 const ozu::any_struct_t&) = &NoRestart) {
    return TaskTypeInfo{name, kind, creatable, &MetaOf<T>, scopeOf, needsRestart};
}

constexpr TaskKind R = TaskKind::Resident;
constexpr TaskKind S = TaskKind::Scan;
constexpr TaskKind O = TaskKind::Once;

const TaskTypeInfo kTypes[] = {
    Type<BackupSettings>(u"Backup", O, false, &NoScope, &BackupFolderChanged),
    Type<UpdateSettings>(u"Update", O, true),
    Type<OASSettings>(u"OAS", R, false),
    Type<ODSSettings>(u"ODS", S, true, &ScopeOf<ODSSettings, &ODSSettings::scope>),
    Type<RollbackSettings>(u"Rollback", O, true),
    Type<FIMSettings>(u"OAFIM", R, false),
    Type<OnDemandFIMSettings>(u"ODFIM", S, true, &OnDemandFimScope),
    Type<EncryptionGuardHostBlockerSettings>(u"EncryptionGuard", R, false),
    Type<FirewallSettings>(u"Firewall", R, false),
    Type<DeviceControlSettings>(u"DeviceControl", R, false),
    Type<WebAvSettings>(u"WTP", R, false),
    Type<RdmSettings>(u"RDS", R, false),
    Type<IdsSettings>(u"NTP", R, false),
    Type<ContainerScanSettings>(u"ContainerScan", O, true),
    Type<SystemWatcherSettings>(u"BehaviorDetection", R, false),
    Type<AppControlSettings>(u"AppControl", R, false),
    Type<InventoryScanSettings>(u"InventoryScan", S, true,
                                &ScopeOf<InventoryScanSettings, &InventoryScanSettings::scope>),
    Type<MoroEdrSettings>(u"MOROEDR", R, false),
};

}  // namespace

ozu::objptr_t<IResidentEngine> ResidentEngineOf(ozu::IServiceLocator* locator, std::u16string_view type) {
    ozu::objptr_t<IResidentEngine> engine;
    if (locator == nullptr || OZU_FAILED(ozu::GetInterface(locator, ResidentKey(type), engine.Ref()))) {
        return {};
    }
    return engine;
}

std::span<const TaskTypeInfo> TaskTypes() {
    return kTypes;
}

const TaskTypeInfo* FindTaskType(const string16_t& name) {
    const std::u16string_view wanted = name.view();
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const TaskTypeInfo& type) { return type.name == wanted; });
    return found == std::end(kTypes) ? nullptr : &*found;
}

ozu::any_struct_t DefaultSettings(ozu::IServiceLocator* locator, const TaskTypeInfo& type,
                                  const string16_t& taskName) {
    ozu::any_struct_t settings;
    OZU_CHECK_RESULT(qel::tools::MakeDefaultTaskSettings(locator, taskName, string16_t(type.name), settings));
    return settings;
}

result_t RegisterTaskSettingsMetaInfo(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    result_t result = ozu::GetInterface(locator, provider.Ref());
    for (const TaskTypeInfo& type : kTypes) {
        if (OZU_FAILED(result)) {
            break;
        }
        result = provider->RegisterMetaInfo(&type.settingsMeta());
    }
    if (OZU_SUCCEEDED(result)) {
        result = provider->RegisterMetaInfo(&ozu::meta::MetaInfoOf<qel::ScanTaskStatistic>());
    }
    return OZU_FAILED(result) ? result : ozu::sOk;
}

}  // namespace platform::task_manager
