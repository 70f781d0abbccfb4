/*
 * Answers the agent's questions by fetching the needed service from the locator, reading settings
 * into an any_struct_t and turning them into text. Settings groups go through the kGroups table
 * and GroupText, a task's settings come from the task manager, and both end in InformationText,
 * the one place where filtering and masking happen. New settings output has to take the same path
 * to be masked. Out values are assigned after the work has succeeded, so a failed call leaves the
 * caller's value as it was.
 */
#include "platform/monitoring_agent/agent_information.h"

#include <sstream>
#include <string>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "platform/task_manager/task_types.h"
#include "qel_common/app_settings/policy_manager.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/task_manager/task_manager.h"

namespace platform {
namespace {

using mdr::agent::product_info::FieldFilter;
using ozu::types::string16_t;
using ozu::types::string8_t;

// Settings text of the fields of settings that filter names, with every password masked, into text;
// eNotFound, with text untouched, for a name the settings do not have; the failure of an exception.
result_t InformationText(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                         const FieldFilter& filter, string8_t& text) {
    try {
        std::vector<std::string> names;
        for (const string8_t& field : filter.fields) {
            names.emplace_back(field.data(), field.size());
        }
        std::ostringstream written;
        qel::tools::WriteSettings(locator, settings, names, written);
        // Masking works on the finished text, and the caller's string is assigned from the masked
        // copy alone; the unmasked one stays local to this function.
        const std::string masked = qel::tools::MaskCredentials(written.str());
        text = string8_t(masked.data(), masked.size());
        return ozu::sOk;
    } catch (const qel::tools::WriteSettingsUnusedFiltersException&) {
        // Has to stand before the general handler, which would otherwise turn an unknown field
        // name into an ordinary failure. One unknown name fails the whole request instead of
        // giving a shorter text.
        return ozu::eNotFound;
    } catch (...) {
        return ozu::ManageException();
    }
}

// The settings that the handler H gives through Get.
template <class H, result_t (H::*Get)(ozu::any_struct_t&) const>
result_t ReadSettings(ozu::IServiceLocator* locator, ozu::any_struct_t& settings) {
    // The handler is asked for on each call and its reference is held until Get returns. If the
    // locator cannot give it, that failure goes back unchanged and settings is not touched.
    ozu::objptr_t<H> handler;
    OZU_RETURN_IF_FAILED(ozu::GetInterface(locator, handler.Ref()));
    return (handler.get()->*Get)(settings);
}

// Pairs a group's public name with its reader. The readers fit one table because each ReadSettings
// instance has the same signature, whichever handler it asks. A new row is picked up by both
// GetProductSettingsGroupNames and GetProductSettingsGroup.
struct SettingsGroup {
    std::u16string_view name;
    result_t (*read)(ozu::IServiceLocator*, ozu::any_struct_t&);
};

// The application settings handler answers with the proxy server's password masked already.
constexpr SettingsGroup kGroups[] = {
    {u"AppSettings", &ReadSettings<qel::IAppSettingsHandler, &qel::IAppSettingsHandler::GetAppSettings>},
    {u"NetSettings", &ReadSettings<qel::INetSettingsHandler, &qel::INetSettingsHandler::GetNetSettings>},
    {u"ContainerSettings",
     &ReadSettings<qel::IContainerSettingsHandler, &qel::IContainerSettingsHandler::GetContainerSettings>},
};

// Relies on the application settings being the first row: reordering kGroups would change what
// GetServiceSettings returns.
const SettingsGroup& ApplicationSettings() {
    return kGroups[0];
}

// The information text of the settings that read gives.
result_t GroupText(ozu::IServiceLocator* locator, const SettingsGroup& group, const FieldFilter& filter,
                   string8_t& text) {
    ozu::any_struct_t settings;
    OZU_RETURN_IF_FAILED(group.read(locator, settings));
    return InformationText(locator, settings, filter, text);
}

// An unknown type, one that may not be created and a resident one all give false, so callers need
// no separate check for a missing type. The null test comes first because the other two read
// through the pointer.
bool IsOnDemandType(std::u16string_view name) {
    const task_manager::TaskTypeInfo* type = task_manager::FindTaskType(string16_t(name));
    return type != nullptr && type->creatable && type->kind != task_manager::TaskKind::Resident;
}

}  // namespace

AgentInformation::AgentInformation(ozu::IServiceLocator* locator) : m_locator(locator) {}

result_t AgentInformation::GetServiceSettings(std::uint32_t serviceId, const FieldFilter& filter,
                                              string8_t& text) {
    if (serviceId != 0) {
        return ozu::eNotFound;
    }
    return GroupText(m_locator.get(), ApplicationSettings(), filter, text);
}

result_t AgentInformation::GetMonitoringTaskNames(NameList& names) {
    // The caller's list may hold earlier names; without this they would pass for monitoring tasks.
    names.clear();
    return ozu::sOk;
}

result_t AgentInformation::GetMonitoringTaskInfo(const string16_t&, const FieldFilter&, string8_t&) {
    return ozu::eNotFound;
}

result_t AgentInformation::GetOnDemandTaskTypes(NameList& types) {
    NameList found;
    for (const task_manager::TaskTypeInfo& type : task_manager::TaskTypes()) {
        // The same test guards GetOnDemandTaskNames and GetOnDemandTaskInfo, so a type listed here
        // is accepted there.
        if (IsOnDemandType(type.name)) {
            found.push_back(string16_t(type.name));
        }
    }
    types = std::move(found);
    return ozu::sOk;
}

result_t AgentInformation::GetOnDemandTaskNames(const string16_t& type, NameList& names) {
    // Tested before the task manager is asked: an unknown type gives eNotFound, while a known type
    // without tasks gives sOk and an empty list.
    if (!IsOnDemandType(type.view())) {
        return ozu::eNotFound;
    }
    ozu::objptr_t<qel::IQelTaskManager> taskManager;
    OZU_RETURN_IF_FAILED(ozu::GetInterface(m_locator, taskManager.Ref()));
    ozu::types::vector_t<qel::core::TaskInfo> tasks;
    OZU_RETURN_IF_FAILED(taskManager->GetTaskList(tasks, {}));
    NameList found;
    for (const qel::core::TaskInfo& task : tasks) {
        if (task.taskType == type) {
            found.push_back(task.taskName);
        }
    }
    names = std::move(found);
    return ozu::sOk;
}

result_t AgentInformation::GetOnDemandTaskInfo(const string16_t& task, const FieldFilter& filter,
                                               string8_t& text) {
    ozu::objptr_t<qel::IQelTaskManager> taskManager;
    OZU_RETURN_IF_FAILED(ozu::GetInterface(m_locator, taskManager.Ref()));
    qel::core::TaskInfo info;
    // A failure of GetTaskInfo is reported as eNotFound whatever its cause, and so is an existing
    // task of a type that is not on-demand. Failures of GetSettings further down are passed on as
    // they are.
    if (OZU_FAILED(taskManager->GetTaskInfo(task, info, {})) || !IsOnDemandType(info.taskType.view())) {
        return ozu::eNotFound;
    }
    ozu::any_struct_t settings;
    OZU_RETURN_IF_FAILED(taskManager->GetSettings(task, settings));
    return InformationText(m_locator.get(), settings, filter, text);
}

result_t AgentInformation::IsProductUnderPolicy() {
    ozu::objptr_t<qel::IPolicyManager> policy;
    OZU_RETURN_IF_FAILED(ozu::GetInterface(m_locator, policy.Ref()));
    // The policy manager's result code is itself the answer, so it is returned as it came.
    return policy->IsPolicyProvided();
}

result_t AgentInformation::GetProductSettingsGroupNames(NameList& groups) {
    NameList names;
    for (const SettingsGroup& group : kGroups) {
        names.push_back(string16_t(group.name));
    }
    groups = std::move(names);
    return ozu::sOk;
}

result_t AgentInformation::GetProductSettingsGroup(const string16_t& group, const FieldFilter& filter,
                                                   string8_t& text) {
    for (const SettingsGroup& known : kGroups) {
        // Names are compared exactly, case included: "appsettings" matches no row and ends in
        // eNotFound.
        if (known.name == group.view()) {
            return GroupText(m_locator.get(), known, filter, text);
        }
    }
    return ozu::eNotFound;
}

result_t AddAgentInformation(RootLocator& root, ozu::IServiceLocator* locator) {
    namespace info = mdr::agent::product_info;
    try {
        ozu::objptr_t<AgentInformation> information(
            new ozu::Object<AgentInformation, ozu::SimpleObjectFactory>(locator), false);
        return root.RegisterAs<info::IServiceInfoProvider, info::IMonitoringTaskInfoProvider,
                               info::IOnDemandTaskInfoProvider, info::IProductSettingsProvider>(
            static_cast<info::IServiceInfoProvider*>(information.get()));
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
