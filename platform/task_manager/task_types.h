#pragma once
// The task types the task manager runs: for each the name, its settings record, how a run of it
// behaves and whether tasks of it may be created at run time. The table is constant; any thread may
// read it.

#include <span>
#include <string_view>

#include "ozu/meta/meta_info.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/types/task_types.h"

namespace platform::task_manager {

using qel::types::TaskKind;
using qel::types::TaskWorker;

// The running task that a resident engine protects for.
struct ResidentTask {
    std::uint32_t taskId = 0;  // the platform's id of the task
    ozu::types::string16_t taskName;
};

// The work of a resident task kind, done while a task of the kind runs: an engine registers itself in
// the locator under its kind's key (ResidentKey). A resident kind without an engine there is not built
// on this platform, and the start of its tasks is refused. One task at a time; any thread may call it,
// never two of Start, Stop, Suspend and Resume at once (the task manager orders them).
class IResidentEngine : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5E1D0A01);

    // Begins to protect with the task's settings; on failure nothing is left running.
    virtual result_t Start(const ResidentTask& task, const ozu::any_struct_t& settings) = 0;
    // Settings of the running task that take effect at once.
    virtual result_t Apply(const ozu::any_struct_t& settings) = 0;
    // Protection pauses until Resume; a failed Resume leaves the engine stopped.
    virtual result_t Suspend() = 0;
    virtual result_t Resume() = 0;
    // Ends the protection; nothing of it runs once this returns. Idempotent.
    virtual void Stop() = 0;
    // What the engine has counted since the task's start.
    virtual qel::ScanTaskStatistic Statistic() const = 0;
    // How the component stands where the product runs, as the application information tells it (its
    // component states: 1 available, 5 or 6 a fault of the file interceptor), and whether it protects.
    virtual std::uint32_t Availability() const = 0;
    virtual bool Protecting() const = 0;

protected:
    ~IResidentEngine() = default;
};

// The start of a task of a resident kind that is not built here: the kind is not supported.
inline constexpr result_t kNotBuiltHere = ozu::eNotSupported;

// The locator key of the engine of the resident kind named type.
constexpr std::uint32_t ResidentKey(std::u16string_view type) {
    std::uint32_t hash = 2166136261u;
    for (const char16_t c : type) {
        hash = (hash ^ static_cast<std::uint32_t>(c)) * 16777619u;
    }
    return hash;
}

// The engine that does the work of a resident kind here, or null when the kind is not built.
ozu::objptr_t<IResidentEngine> ResidentEngineOf(ozu::IServiceLocator* locator, std::u16string_view type);

// The scan scope held in settings of a type, or null for a type without one.
using ScopeGetter = const qel::settings::ScanScope* (*)(const ozu::any_struct_t& settings);
// Whether a change from before to after takes effect only once the application restarts.
using RestartRule = bool (*)(const ozu::any_struct_t& before, const ozu::any_struct_t& after);

// A row of task_types.def as the task manager runs it.
struct TaskTypeInfo {
    std::u16string_view name;
    TaskKind kind;
    TaskWorker worker;
    bool creatable;  // tasks of the type may be created (and deleted) at run time
    const ozu::SerObjMetaInfo& (*settingsMeta)();
    ScopeGetter scopeOf;
    RestartRule needsRestart;
};

// All types, in the order in which names are compared.
std::span<const TaskTypeInfo> TaskTypes();

// The type of that exact name (case-sensitive), or null.
const TaskTypeInfo* FindTaskType(const ozu::types::string16_t& name);

// The default settings record of a new task of type named taskName; throws as
// qel::tools::MakeDefaultTaskSettings does, and for a type that has no defaults.
ozu::any_struct_t DefaultSettings(ozu::IServiceLocator* locator, const TaskTypeInfo& type,
                                  const ozu::types::string16_t& taskName);

// Registers the settings record of every type (and the records they hold) and the scan statistics
// record with the locator's meta-information provider; 0, or the provider's failure.
result_t RegisterTaskSettingsMetaInfo(ozu::IServiceLocator* locator);

}  // namespace platform::task_manager
