#pragma once

// The options of the application settings: each one owns some fields of the record and puts their
// new values to work when a change touches them (the events database file, the tracer, the kernel
// interceptor, the cloud network). Fields without an option take effect where they are read. Called by the
// settings handler under its settings mutex, one option at a time.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/types/result_codes.h"

namespace qel {

// Result of a change that would switch the cloud network on without the statement's acceptance.
inline constexpr result_t kIxaStatementNotAccepted = qel::eIxaStatementNotAccepted;

// What an option may use while it applies a change.
struct OptionContext {
    ozu::IServiceLocator* locator = nullptr;
    ozu::ITracer* tracer = nullptr;
    const AppSettingsInitiator& initiator;
    ValidationMessages& messages;
    std::string ixaAcceptancePath;  // where the statement's acceptance is recorded
    // What an option announces of its change: run once the change is stored and the handler's lock is
    // released.
    std::vector<std::function<void()>>* announcements = nullptr;
};

class AppSettingsOption {
public:
    virtual ~AppSettingsOption() = default;

    // True when the option's fields differ between the two records.
    virtual bool Changed(const settings::AppSettings& current, const settings::AppSettings& next) const = 0;
    // Puts next's values to work. A value that cannot be used is set back to current's in next (with
    // a message, or the option's result); a failure, or qel::sInvalidSettings with its message, stops
    // the change.
    virtual result_t Apply(const OptionContext& context, const settings::AppSettings& current,
                           settings::AppSettings& next) = 0;
};

// The events database file: the event storer switches to the new path, or the old one stays and the
// change is refused with the reason.
class EventsStorageOption : public AppSettingsOption {
public:
    bool Changed(const settings::AppSettings& current, const settings::AppSettings& next) const override;
    result_t Apply(const OptionContext& context, const settings::AppSettings& current,
                   settings::AppSettings& next) override;
};

// The trace level reaches the service's trace channel: while its start-up log is open the main file
// follows it, otherwise a new channel with the folder and file limits of the change replaces the
// channel (none for the level None). Folder and limits alone wait for the next channel.
class TraceSettingsOption : public AppSettingsOption {
public:
    bool Changed(const settings::AppSettings& current, const settings::AppSettings& next) const override;
    result_t Apply(const OptionContext& context, const settings::AppSettings& current,
                   settings::AppSettings& next) override;
};

// The maximum path size reaches the kernel interceptor, or the old one stays.
class MaxPathSizeOption : public AppSettingsOption {
public:
    bool Changed(const settings::AppSettings& current, const settings::AppSettings& next) const override;
    result_t Apply(const OptionContext& context, const settings::AppSettings& current,
                   settings::AppSettings& next) override;
};

// The cloud-network usage: switched on only with the statement accepted, which is recorded first; the new
// state is announced with the statements' acceptance.
class IxaUsageOption : public AppSettingsOption {
public:
    bool Changed(const settings::AppSettings& current, const settings::AppSettings& next) const override;
    result_t Apply(const OptionContext& context, const settings::AppSettings& current,
                   settings::AppSettings& next) override;
};

// Every option, in the order they apply.
std::vector<std::unique_ptr<AppSettingsOption>> MakeAppSettingsOptions();

}  // namespace qel
