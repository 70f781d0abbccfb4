/*
 * Answers the engine's question what to do with a detected threat. AskAction goes from the
 * threat's context to the id of the scanning task, from there to the task's settings, and then to
 * the verdict. Two cases are settled before the configured actions are read: the global skip for
 * the protection task, and a threat name the task excludes. Otherwise ChooseAction weighs the
 * first and second configured action against the bit set of actions the engine offers.
 */
#include "product_bl/exclude_manager/threat_action_decider/threat_action_decider.h"

#include <map>

#include "ozu/exceptions/exceptions.h"
#include "ozu/exceptions/manage_exception.h"
#include "qel_common/app_settings/app_settings_provider.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/tools/excluded_threats/excluded_threats.h"
#include "qel_common/tools/masks/masks.h"

namespace qel {
namespace {

using threats_disinfect::Actions;

// The on-access protection task.
const ozu::types::string16_t& ProtectionTaskName() {
    static const ozu::types::string16_t name(u"File_Threat_Protection");
    return name;
}
[[maybe_unused]] const ozu::types::string16_t& g_protectionTaskName = ProtectionTaskName();

// The first action of this order that the engine offers; action stays when it offers none.
void GetDefaultAction(std::uint32_t offered, Actions::Type& action) {
    // With Delete and Quarantine offered, the result is Quarantine, as it stands earlier in the
    // list.
    for (const Actions::Type preferred :
         {Actions::Cure, Actions::Quarantine, Actions::Delete, Actions::DeleteArchive}) {
        if ((offered & preferred) != 0) {
            action = preferred;
            return;
        }
    }
}

}  // namespace

namespace tools {

// Reads the id from the property container behind the threat's context. Success with a null
// pointer counts as failure, and a value of any type but UInt32 gives eInvalidType. taskId is
// written only on success. The context must not be null: AskAction checks that before it calls.
result_t GetVantorTaskId(threats_disinfect::IThreatInfo* context, std::uint32_t& taskId) {
    ozu::objptr_t<ozu::IObject> properties;
    if (OZU_FAILED(context->GetProperties(properties.Ref())) || !properties) {
        return ozu::eFail;
    }
    ozu::objptr_t<threats_disinfect::IPropertyContainer> container;
    if (OZU_FAILED(ozu::query_interface_cast(properties, container.Ref())) || !container) {
        return ozu::eFail;
    }
    ozu::types::variant_t value;
    const result_t result = container->GetProperty(threats_disinfect::properties::kTaskId, value);
    if (OZU_FAILED(result)) {
        return result;
    }
    const auto* id = value.GetIf<ozu::types::VariantType::UInt32>();
    if (id == nullptr) {
        return ozu::eInvalidType;
    }
    taskId = *id;
    return ozu::sOk;
}

}  // namespace tools

ThreatActionDecider::ThreatActionDecider(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

// The publisher is fetched only if the task manager was obtained; the first failure is returned.
result_t ThreatActionDecider::FinalConstruct() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    result_t result = OZU_TRACE_CHECK_RESULT(
        GetTracer(), ozu::GetInterface(GetServiceLocator(), m_taskManager.Ref()), "Cannot get TaskManager");
    if (OZU_SUCCEEDED(result)) {
        result = OZU_TRACE_CHECK_RESULT(GetTracer(),
                                        ozu::GetInterface(GetServiceLocator(), m_eventPublisher.Ref()),
                                        "Cannot get IEventPublisher");
    }
    return result;
}

void ThreatActionDecider::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

result_t ThreatActionDecider::AskAction(std::uint32_t offered, std::uint32_t, std::uint64_t,
                                        threats_disinfect::IThreatInfo* context, Actions::Type& action,
                                        ozu::bool_t& retry) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Set before anything can fail, so a caller that gets an error from the steps below still
    // holds the default action. If the engine offers none of the four defaults, action keeps the
    // value it came in with.
    GetDefaultAction(offered, action);
    retry = 0;
    if (context == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError,
                  "ThreatActionDecider::AskAction got invalid pointer to context");
        return ozu::eInvalidArgument;
    }
    try {
        threats_disinfect::ObjectInfo object;
        result_t result =
            OZU_TRACE_CHECK_RESULT(GetTracer(), context->GetObjectInfo(object), "Cannot get object info");
        if (OZU_FAILED(result)) {
            return result;
        }
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "What to do with " << object.name << "?");
        std::uint32_t taskId = 0;
        result = OZU_TRACE_CHECK_RESULT(GetTracer(), tools::GetVantorTaskId(context, taskId),
                                        "Cannot get vantor task id");
        if (OZU_FAILED(result)) {
            return result;
        }
        // Queried from the task manager that FinalConstruct fetched, not looked up in the locator
        // again.
        ozu::objptr_t<ITaskInfoProvider> taskInfoProvider;
        result = OZU_TRACE_CHECK_RESULT(GetTracer(),
                                        ozu::query_interface_cast(m_taskManager, taskInfoProvider.Ref()),
                                        "Cannot get ITaskInfoProvider");
        if (OZU_FAILED(result)) {
            return result;
        }
        core::TaskInfo info;
        result = OZU_TRACE_CHECK_RESULT(GetTracer(), taskInfoProvider->GetTaskInfoByVantorId(taskId, info),
                                        "Failed to get task info for vantor task: " << taskId);
        if (OZU_FAILED(result)) {
            return result;
        }
        const ozu::any_struct_t settings = info.settings;
        bool useExcludeThreats = false;
        ozu::types::vector_t<ozu::types::string8_t> excludedThreats;
        result = OZU_TRACE_CHECK_RESULT(
            GetTracer(),
            tools::GetExcludedThreatsFromSettings(GetTracer(), settings, useExcludeThreats, excludedThreats),
            "Cannot get excluded threats");
        if (OZU_FAILED(result)) {
            return result;
        }
        avengine::VerdictInfo verdict;
        // The structure carries its own size, filled in before it is handed over.
        verdict.m_size = sizeof(verdict);
        result = OZU_TRACE_CHECK_RESULT(GetTracer(), context->GetVerdictInfo(verdict),
                                        "adea43c4-fe8c-4f0f-a077-d3851ee41504");
        if (OZU_FAILED(result)) {
            return result;
        }
        // The order of the tests matters: this one precedes the threat exclusion, so with the
        // global skip set the protection task gets Block even for an excluded name. The
        // application settings are read only for that task, because the name is compared first.
        // Block is returned whether or not it is offered.
        if (info.taskName == ProtectionTaskName() && GlobalSkipIsSet()) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Fle monitoring is working in nonblocking mode");
            action = Actions::Block;
            return ozu::sOk;
        }
        // Comes before the configured actions, so an excluded threat is skipped even when the task
        // is set to disinfect or remove. The offered set is not consulted.
        if (useExcludeThreats && tools::MatchesAnyMask(verdict.m_threatName, excludedThreats)) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                      "Skip file:"
                          << "threat name: " << verdict.m_threatName);
            action = Actions::Skip;
            return ozu::sOk;
        }
        types::Action::Type first = types::Action::Recommended;
        types::Action::Type second = types::Action::Recommended;
        // Throws when the settings cannot be read; the handler below turns that into a result.
        GetActionsFromSettings(settings, verdict, first, second);
        ChooseAction(info.taskName, offered, first, second, action);
        return ozu::sOk;
    } catch (...) {
        // Only a result crosses the interface, whatever was thrown.
        return ozu::ManageException(GetTracer(), nullptr);
    }
}

// Tries the first action, then the second, then a fixed fallback: Block for the protection task,
// Skip for the others. For example, with first Disinfect, second Remove and only Delete offered,
// Cure is not available and Delete is chosen. With only Quarantine offered, neither fits and the
// fallback applies.
void ThreatActionDecider::ChooseAction(const ozu::types::string16_t& taskName, std::uint32_t offered,
                                       types::Action::Type first, types::Action::Type second,
                                       Actions::Type& action) const {
    // The second action is not looked at when the first one is Recommended.
    if (first == types::Action::Recommended) {
        GetDefaultAction(offered, action);
        return;
    }
    const Actions::Type b = ConvertAction(first);
    if ((offered & b) != 0) {
        action = b;
        return;
    }
    // The administrator's first action holds whenever it can be done; Recommended as the second one
    // stands in only for a first one that cannot.
    if (second == types::Action::Recommended) {
        GetDefaultAction(offered, action);
        return;
    }
    const Actions::Type a = ConvertAction(second);
    // Delete and DeleteArchive are separate bits, and Remove converts to Delete only. Where
    // DeleteArchive is offered, it can therefore stand in for a Remove whose Delete bit is
    // missing.
    if ((offered & Actions::DeleteArchive) != 0) {
        // Plain Delete was already ruled out above. A first action of Remove thus takes the whole
        // archive before the second action gets a chance: with first Remove, second Skip, and
        // DeleteArchive and Skip offered, the result is DeleteArchive.
        if (first == types::Action::Remove) {
            action = Actions::DeleteArchive;
            return;
        }
        if ((offered & a) != 0) {
            action = a;
            return;
        }
        // Reached when the second action is not offered itself. With first Disinfect, second
        // Remove and only DeleteArchive offered, the archive is deleted.
        if (second == types::Action::Remove) {
            action = Actions::DeleteArchive;
            return;
        }
    } else if ((offered & a) != 0) {
        action = a;
        return;
    }
    // Whether or not the engine offers it.
    action = taskName == ProtectionTaskName() ? Actions::Block : Actions::Skip;
}

Actions::Type ThreatActionDecider::ConvertAction(types::Action::Type action) const {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug,
              __PRETTY_FUNCTION__ << " (" << static_cast<std::uint32_t>(action) << ")");
    // Recommended has no entry because ChooseAction deals with it before converting. Any value
    // without an entry becomes None, so a new action type needs a line here to have an effect.
    static const std::map<types::Action::Type, Actions::Type> kActions = {
        {types::Action::Disinfect, Actions::Cure},
        {types::Action::Remove, Actions::Delete},
        {types::Action::Skip, Actions::Skip},
        {types::Action::Block, Actions::Block},
    };
    const auto found = kActions.find(action);
    return found != kActions.end() ? found->second : Actions::None;
}

// The verdict is not used, so the same pair applies to every threat of the task. On failure it
// throws and leaves first and second as they were, so it has to be called where exceptions are
// caught, as AskAction does.
void ThreatActionDecider::GetActionsFromSettings(const ozu::any_struct_t& settings,
                                                 const avengine::VerdictInfo&, types::Action::Type& first,
                                                 types::Action::Type& second) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    settings::ScanSettings scan;
    const result_t result = tools::GetScanSettings(settings, scan);
    if (OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(__FILE__, __LINE__, result) << "Cannot get scan settings";
    }
    first = scan.firstAction;
    second = scan.secondAction;
}

// Fetches the provider and reads the settings at each call, so a changed mode counts from the next
// question on.
bool ThreatActionDecider::GlobalSkipIsSet() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<INonRemoteAppSettingsProvider> provider;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), provider.Ref()),
                                          "Cannot get INonRemoteAppSettingsProvider"))) {
        // Settings that cannot be obtained count as the skip being set, here and below, so
        // AskAction then answers Block for the protection task instead of following the configured
        // actions.
        return true;
    }
    settings::AppSettings appSettings;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(GetTracer(), provider->GetShadowedAppSettings(appSettings),
                                          "Cannot read application settings"))) {
        return true;
    }
    return appSettings.interceptorProtectionMode == types::InterceptorProtectionMode::Notify;
}

}  // namespace qel
