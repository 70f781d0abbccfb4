/*
 * Carries changed application settings over to the components that act on them, one option object
 * per setting. Each option pairs a Changed test, which compares its one field in the current and
 * next settings, with an Apply that does the work for the next value. Apply may also edit next:
 * when a step is refused it can put the current value back, so that next describes what is really
 * in effect. Results differ by option, since some refusals come back as a code while others leave
 * only a message and the restored value. Events are queued in the context rather than published
 * during Apply.
 */
#include "product_bl/app_settings/app_settings_options.h"

#include "ozu/trace/trace.h"
#include "ozu/trace/tracer_configurator.h"
#include "product_bl/app_settings/events_storage_settings.h"
#include "product_bl/rotate_file_channel/trace_channel_setup.h"
#include "product_bl/tools/maintenance_tools.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/tools/settings_xml/settings_xml.h"
#include "qel_common/types/enum_names.h"
#include "qel_common/types/result_codes.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kConfiguratorCheck[] = "ozu::query_interface_cast(tracer, configurator.Ref())";

}  // namespace

using settings::AppSettings;

bool EventsStorageOption::Changed(const AppSettings& current, const AppSettings& next) const {
    return current.eventsStoragePath != next.eventsStoragePath;
}

// Refuses a path that is empty or does not start with a slash before looking for the storage, so
// "events.db" is rejected even when no storer is running. The emptiness test has to come first,
// because front() needs at least one character.
result_t EventsStorageOption::Apply(const OptionContext& context, const AppSettings& current,
                                    AppSettings& next) {
    // A relative path would name a file wherever the service happens to run.
    if (next.eventsStoragePath.empty() || next.eventsStoragePath.view().front() != '/') {
        validators::AddMessage(context.messages, Msg::IncorrectSettingsPathShouldBeAbsolute2,
                               "EventsStoragePath", std::string(next.eventsStoragePath.view()));
        // OZU_FAILED does not see this code, so a caller has to compare with it to notice the
        // refusal.
        return qel::sInvalidSettings;
    }
    ozu::objptr_t<IEventsStorageSettings> storage;
    if (OZU_FAILED(ozu::GetInterface(context.locator, storage.Ref()))) {
        // Without a running storer the new path is the one it opens when it starts.
        OZU_TRACE(context.tracer, ozu::eTraceError, "Cannot get IEventsStorageSettings interface");
        return ozu::sOk;
    }
    const result_t switched =
        OZU_TRACE_CHECK_RESULT(context.tracer, storage->SetEventsStoragePath(next.eventsStoragePath),
                               "Cannot switch the events storage");
    if (OZU_FAILED(switched)) {
        validators::AddMessage(context.messages, Msg::SettingCannotBeModified2, "EventsStoragePath",
                               std::string(ozu::ResultCodeToText(switched)));
        // Puts the path still in use back into next, so that next does not name a file the storer
        // never opened.
        next.eventsStoragePath = current.eventsStoragePath;
        // The storer stays on its file: the change is refused, not taken without its path.
        return qel::sInvalidSettings;
    }
    return ozu::sOk;
}

bool TraceSettingsOption::Changed(const AppSettings& current, const AppSettings& next) const {
    return current.traceLevel != next.traceLevel;
}

result_t TraceSettingsOption::Apply(const OptionContext& context, const AppSettings&, AppSettings& next) {
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
    // The configurator is asked of the tracer itself, not of the service locator, so a tracer
    // without this interface fails the option here.
    const result_t found = ozu::query_interface_cast(context.tracer, configurator.Ref());
    if (OZU_FAILED(found)) {
        OZU_TRACE_FAILED_RESULT(context.tracer, kConfiguratorCheck, found,
                                "Cannot get ITracerConfigurator interface");
        return found;
    }
    return ApplyTraceSettings(*configurator, next);
}

bool MaxPathSizeOption::Changed(const AppSettings& current, const AppSettings& next) const {
    return current.blockFilesGreaterMaxFileNamePath != next.blockFilesGreaterMaxFileNamePath;
}

result_t MaxPathSizeOption::Apply(const OptionContext& context, const AppSettings& current,
                                  AppSettings& next) {
    // A failure here does not fail the option: the message is added, the old value returns to next
    // and the result is still sOk. The caller learns of it from those two only.
    if (OZU_FAILED(tools::ChangeMaxPathSizeSetting(context.locator, next.blockFilesGreaterMaxFileNamePath))) {
        validators::AddMessage(context.messages, Msg::MaxPathSizeSettingError);
        next.blockFilesGreaterMaxFileNamePath = current.blockFilesGreaterMaxFileNamePath;
    }
    return ozu::sOk;
}

bool IxaUsageOption::Changed(const AppSettings& current, const AppSettings& next) const {
    return current.useIXA != next.useIXA;
}

namespace {

// Any value other than Extended and Basic, No included, gives Off.
types::IxaState::Type StateOf(types::IxaUsage::Type usage) {
    switch (usage) {
        case types::IxaUsage::Extended:
            return types::IxaState::Extended;
        case types::IxaUsage::Basic:
            return types::IxaState::Basic;
        default:
            return types::IxaState::Off;
    }
}

// The new state goes out once it is stored, with the statements' acceptance.
void AnnounceIxaState(const OptionContext& context, types::IxaUsage::Type usage) {
    // Without a queue the state change is not announced at all.
    if (context.announcements == nullptr) {
        return;
    }
    // The closure keeps its own locator, tracer, initiator and state instead of the context,
    // because it runs after Apply has returned.
    context.announcements->push_back([locator = ozu::objptr_t<ozu::IServiceLocator>(context.locator),
                                      tracer = ozu::objptr_t<ozu::ITracer>(context.tracer),
                                      initiator = context.initiator.kind, user = context.initiator.user,
                                      state = StateOf(usage)] {
        (void)tools::PublishIxaStateChangedEvent(locator.get(), tracer.get(), initiator, state, user);
    });
}

}  // namespace

result_t IxaUsageOption::Apply(const OptionContext& context, const AppSettings& current, AppSettings& next) {
    // Switching off needs no accepted statement and leaves the acceptance file untouched; only the
    // Off state is queued.
    if (next.useIXA == types::IxaUsage::No) {
        AnnounceIxaState(context, next.useIXA);
        return ozu::sOk;
    }
    if (!context.initiator.statementAccepted) {
        OZU_TRACE(context.tracer, ozu::eTraceError,
                  "To enable IXA you have to accept IXA statement explicitly");
        // Next goes back to the current usage, so a change without acceptance cannot leave IXA
        // enabled in it.
        next.useIXA = current.useIXA;
        return kIxaStatementNotAccepted;
    }
    // The record is the name of the usage and a line feed, so it tells which usage was accepted.
    const std::string usage = types::ToString(next.useIXA) + "\n";
    const result_t recorded =
        OZU_TRACE_CHECK_RESULT(context.tracer, tools::WriteProductFile(context.ixaAcceptancePath, usage),
                               "Cannot record the IXA statement acceptance");
    // The event is queued only after the acceptance is on record; if writing fails, the usage is
    // restored and the write's failure code is returned.
    if (OZU_FAILED(recorded)) {
        next.useIXA = current.useIXA;
    } else {
        AnnounceIxaState(context, next.useIXA);
    }
    return recorded;
}

// Builds new option objects on each call and hands their ownership to the caller. An option
// missing from this list is not among those the caller gets to apply.
std::vector<std::unique_ptr<AppSettingsOption>> MakeAppSettingsOptions() {
    std::vector<std::unique_ptr<AppSettingsOption>> options;
    options.push_back(std::make_unique<EventsStorageOption>());
    options.push_back(std::make_unique<TraceSettingsOption>());
    options.push_back(std::make_unique<MaxPathSizeOption>());
    options.push_back(std::make_unique<IxaUsageOption>());
    return options;
}

}  // namespace qel
