#include "platform/task_manager/task_types.h"

#include <algorithm>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/export/qel_common/tools_03.h"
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

namespace platform::task_manager {
namespace {

using ozu::types::string16_t;
using namespace qel::settings;

ScanArea Area(const char16_t* name, const char* path) {
    ScanArea area;
    area.name = name;
    area.path = path;
    return area;
}

// The default record of each type; most are the records' own defaults.
template <class T>
T DefaultRecord(const string16_t&) {
    return T{};
}

template <>
OASSettings DefaultRecord<OASSettings>(const string16_t&) {
    OASSettings settings;
    settings.scope.areas.push_back(ScanArea{});
    return settings;
}

template <>
ODSSettings DefaultRecord<ODSSettings>(const string16_t& taskName) {
    ODSSettings settings;
    settings.scope.areas.push_back(ScanArea{});
    settings.deviceNameMasks.push_back(ozu::types::string8_t("/**"));
    if (taskName == u"Scan_File") {
        settings.scanPriority = qel::types::ScanPriority::High;
    } else if (taskName == u"Scan_My_Computer" || taskName == u"Critical_Areas_Scan") {
        settings.scanFiles = taskName == u"Scan_My_Computer";
        settings.scanBootSectors = true;
        settings.scanComputerMemory = true;
        settings.scanStartupObjects = true;
    }
    return settings;
}

template <>
FIMSettings DefaultRecord<FIMSettings>(const string16_t&) {
    FIMSettings settings;
    settings.scope.areas.push_back(Area(u"Orvanel internal objects", "/opt/orvanel/vorn/"));
    // Every new task keeps a baseline of its own.
    const std::string id = boost::uuids::to_string(boost::uuids::random_generator()());
    settings.identifier = string16_t(std::u16string_view(std::u16string(id.begin(), id.end())));
    return settings;
}

template <>
OnDemandFIMSettings DefaultRecord<OnDemandFIMSettings>(const string16_t& taskName) {
    OnDemandFIMSettings settings;
    settings.fim = DefaultRecord<FIMSettings>(taskName);
    return settings;
}

template <>
EncryptionGuardHostBlockerSettings DefaultRecord<EncryptionGuardHostBlockerSettings>(const string16_t&) {
    EncryptionGuardHostBlockerSettings settings;
    settings.scope.areas.push_back(Area(u"All shared folders", "AllShared"));
    return settings;
}

template <>
ContainerScanSettings DefaultRecord<ContainerScanSettings>(const string16_t& taskName) {
    ContainerScanSettings settings;
    if (taskName == u"Custom_Container_Scan") {
        settings.scanPriority = qel::types::ScanPriority::High;
    }
    return settings;
}

template <class T>
ozu::any_struct_t MakeDefaults(ozu::IServiceLocator* locator, const string16_t& taskName) {
    return qel::tools::MakeAnyStruct(locator, DefaultRecord<T>(taskName));
}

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

template <class T>
constexpr TaskTypeInfo Type(std::u16string_view name, TaskKind kind, bool creatable,
                            const ScanScope* (*scopeOf)(const ozu::any_struct_t&) = &NoScope) {
    return TaskTypeInfo{name, kind, creatable, &MetaOf<T>, &MakeDefaults<T>, scopeOf};
}

constexpr TaskKind R = TaskKind::Resident;
constexpr TaskKind S = TaskKind::Scan;
constexpr TaskKind O = TaskKind::Once;

const TaskTypeInfo kTypes[] = {
    Type<BackupSettings>(u"Backup", O, false),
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

std::span<const TaskTypeInfo> TaskTypes() {
    return kTypes;
}

const TaskTypeInfo* FindTaskType(const string16_t& name) {
    const std::u16string_view wanted = name.view();
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const TaskTypeInfo& type) { return type.name == wanted; });
    return found == std::end(kTypes) ? nullptr : &*found;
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
    return OZU_FAILED(result) ? result : ozu::sOk;
}

}  // namespace platform::task_manager

namespace qel::tools {

result_t MakeDefaultTaskSettings(ozu::IServiceLocator* locator, const ozu::types::string16_t& taskName,
                                 const ozu::types::string16_t& taskType, ozu::any_struct_t& settings) {
    const platform::task_manager::TaskTypeInfo* type = platform::task_manager::FindTaskType(taskType);
    if (type == nullptr) {
        return ozu::eNotSupported;
    }
    settings = type->makeDefaults(locator, taskName);
    return ozu::sOk;
}

}  // namespace qel::tools
