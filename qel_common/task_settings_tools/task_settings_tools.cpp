#include "qel_common/task_settings_tools/task_settings_tools.h"

#include <sstream>
#include <unordered_map>

#include "ozu/text/convert.h"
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
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/tools/hex_text/hex_text.h"

namespace qel::tools {
namespace {

constexpr char kSource[] = "qel_common/task_settings_tools";

using ozu::meta::Described;
using TaskTypeTable = std::unordered_map<TaskType, ozu::types::serid_t, Utf16TextHash>;

const TaskTypeTable& TaskTypes() {
    static const TaskTypeTable table = {
        {TaskType(u"EncryptionGuard"), Described<settings::EncryptionGuardHostBlockerSettings>::kId},
        {TaskType(u"AppControl"), Described<settings::AppControlSettings>::kId},
        {TaskType(u"Backup"), Described<settings::BackupSettings>::kId},
        {TaskType(u"ContainerScan"), Described<settings::ContainerScanSettings>::kId},
        {TaskType(u"DeviceControl"), Described<settings::DeviceControlSettings>::kId},
        {TaskType(u"Firewall"), Described<settings::FirewallSettings>::kId},
        {TaskType(u"NTP"), Described<settings::IdsSettings>::kId},
        {TaskType(u"InventoryScan"), Described<settings::InventoryScanSettings>::kId},
        {TaskType(u"OAFIM"), Described<settings::FIMSettings>::kId},
        {TaskType(u"OAS"), Described<settings::OASSettings>::kId},
        {TaskType(u"ODFIM"), Described<settings::OnDemandFIMSettings>::kId},
        {TaskType(u"ODS"), Described<settings::ODSSettings>::kId},
        {TaskType(u"RDS"), Described<settings::RdmSettings>::kId},
        {TaskType(u"Rollback"), Described<settings::RollbackSettings>::kId},
        {TaskType(u"Update"), Described<settings::UpdateSettings>::kId},
        {TaskType(u"WTP"), Described<settings::WebAvSettings>::kId},
        {TaskType(u"BehaviorDetection"), Described<settings::SystemWatcherSettings>::kId},
        {TaskType(u"MOROEDR"), Described<settings::MoroEdrSettings>::kId},
    };
    return table;
}

#define QEL_TRACE_TOOL_FAILURE(tracer, line, expression, result, ...)                                    \
    OZU_TRACE((tracer), ::ozu::eTraceError,                                                              \
              (::ozu::detail::CheckLocation{kSource, (line), (expression), ::ozu::detail::kResultCheck}) \
                  << "result = " << ::ozu::detail::ResultFormatter{(result)} << __VA_ARGS__)

// The scan scope of one of the five scan-settings structures, or null.
qel::settings::ScanScope* ScopeOf(ozu::any_struct_t& settings) {
    if (settings.meta() == nullptr || settings.get() == nullptr) {
        return nullptr;
    }
    switch (settings.meta()->id) {
        case ozu::meta::Described<qel::settings::OASSettings>::kId:
            return &ozu::anydescrptr_cast<qel::settings::OASSettings>(settings)->scope.scanScope;
        case ozu::meta::Described<qel::settings::ODSSettings>::kId:
            return &ozu::anydescrptr_cast<qel::settings::ODSSettings>(settings)->scope;
        case ozu::meta::Described<qel::settings::FIMSettings>::kId:
            return &ozu::anydescrptr_cast<qel::settings::FIMSettings>(settings)->scope;
        case ozu::meta::Described<qel::settings::OnDemandFIMSettings>::kId:
            return &ozu::anydescrptr_cast<qel::settings::OnDemandFIMSettings>(settings)->fim.scope;
        case ozu::meta::Described<qel::settings::EncryptionGuardHostBlockerSettings>::kId:
            return &ozu::anydescrptr_cast<qel::settings::EncryptionGuardHostBlockerSettings>(settings)->scope;
        default:
            return nullptr;
    }
}

// Erases every entry whose path is value; 0x8000004C when there was none.
template <class List>
result_t RemoveByPath(List& list, const ozu::types::string8_t& value) {
    bool erased = false;
    for (auto it = list.begin(); it != list.end();) {
        if (it->path == value) {
            it = list.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased ? ozu::sOk : ozu::eNotFound;
}

// Switches on the first entry whose path is value, or appends made(); 0x8000004B when appending throws.
template <class List, class Make>
result_t AddByPath(List& list, const ozu::types::string8_t& value, Make&& made) {
    for (auto& entry : list) {
        if (entry.path == value) {
            entry.use = true;
            return ozu::sOk;
        }
    }
    try {
        list.push_back(made());
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

result_t AddScanArea(qel::settings::ScanScope& scope, const ozu::types::string8_t& value) {
    return AddByPath(scope.areas, value, [&] {
        qel::settings::ScanArea area;
        area.path = value;
        return area;
    });
}

result_t AddExclusion(qel::settings::ScanScope& scope, const ozu::types::string8_t& value) {
    return AddByPath(scope.exclusions, value, [&] {
        qel::settings::ScanExclusion exclusion;
        exclusion.path = value;
        exclusion.area_mask.push_back(ozu::types::string8_t("*"));
        exclusion.use = true;
        return exclusion;
    });
}

result_t ModifyPath(uint32_t action, const ozu::types::string8_t& value, ozu::any_struct_t& settings) {
    qel::settings::ScanScope* scope = ScopeOf(settings);
    if (scope == nullptr) {
        return ozu::eInvalidArgument;
    }
    switch (action) {
        case qel::settings::ScanSettingsChange::Add:
            return AddScanArea(*scope, value);
        case qel::settings::ScanSettingsChange::Delete:
            return RemoveByPath(scope->areas, value);
        default:
            return ozu::eInvalidArgument;
    }
}

result_t ModifyExclusion(uint32_t action, const ozu::types::string8_t& value, ozu::any_struct_t& settings) {
    qel::settings::ScanScope* scope = ScopeOf(settings);
    if (scope == nullptr) {
        return ozu::eInvalidArgument;
    }
    switch (action) {
        case qel::settings::ScanSettingsChange::Add:
            return AddExclusion(*scope, value);
        case qel::settings::ScanSettingsChange::Delete:
            return RemoveByPath(scope->exclusions, value);
        default:
            return ozu::eInvalidArgument;
    }
}

}  // namespace

result_t GetSettingsSerIdByTaskType(ozu::ITracer* tracer, const TaskType& type, ozu::types::serid_t& serid) {
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "result_t qel::tools::GetSettingsSerIdByTaskType(ozu::ITracer*, const TaskType&, "
              "ozu::types::serid_t&)");
    const auto& table = TaskTypes();
    const auto found = table.find(type);
    if (found == table.end()) {
        return ozu::eNotFound;
    }
    serid = found->second;
    return ozu::sOk;
}

result_t CheckSettingsByTaskType(ozu::ITracer* tracer, const TaskType& type,
                                 const ozu::any_struct_t& settings) {
    OZU_TRACE(
        tracer, ozu::eTraceDebug,
        "result_t qel::tools::CheckSettingsByTaskType(ozu::ITracer*, const TaskType&, const any_struct_t&)");
    ozu::types::serid_t serid = 0;
    if (const result_t result = GetSettingsSerIdByTaskType(tracer, type, serid); OZU_FAILED(result)) {
        QEL_TRACE_TOOL_FAILURE(
            tracer, __LINE__, "GetSettingsSerIdByTaskType(tracer, type, serid)", result,
            "Cannot get settings serid for type " << ozu::text::Utf16ToUtf8<std::string>(type));
        return result;
    }
    const ozu::types::serid_t held = settings.meta() != nullptr ? settings.meta()->id : 0;
    return held == serid ? ozu::sOk : ozu::eInvalidArgument;
}

result_t ModifyScanSettings(ozu::ITracer* tracer, const qel::settings::ScanSettingsChangeList& changes,
                            ozu::any_struct_t& settings) {
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "result_t qel::tools::ModifyScanSettings(ozu::ITracer*, const "
              "qel::settings::ScanSettingsChangeList&, "
              "ozu::any_struct_t&)");
    for (const auto& change : changes) {
        result_t result = ozu::sOk;
        switch (change.kind) {
            case qel::settings::ScanSettingsChange::ScanPath:
                if (OZU_FAILED(result = ModifyPath(change.action, change.value, settings))) {
                    QEL_TRACE_TOOL_FAILURE(tracer, __LINE__,
                                           "ModifyPath(change.action, change.value, settings)", result,
                                           "Cannot modify path");
                    return result;
                }
                break;
            case qel::settings::ScanSettingsChange::Exclusion:
                if (OZU_FAILED(result = ModifyExclusion(change.action, change.value, settings))) {
                    QEL_TRACE_TOOL_FAILURE(tracer, __LINE__,
                                           "ModifyExclusion(change.action, change.value, settings)", result,
                                           "Cannot modify exclusion");
                    return result;
                }
                break;
            default:
                return ozu::eInvalidArgument;
        }
    }
    return ozu::sOk;
}

ozu::types::string8_t SettingsToString(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings) {
    if (settings.get() == nullptr) {
        return ozu::types::string8_t();
    }
    try {
        std::ostringstream text;
        WriteSettings(locator, settings, {}, text);
        std::string written = text.str();
        if (!written.empty() && written.back() == '\n') {
            written.pop_back();
        }
        return ozu::types::string8_t(written.data(), written.size());
    } catch (...) {
        return ozu::types::string8_t();
    }
}

}  // namespace qel::tools
