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

namespace platform::task_manager {

enum class TaskKind {
    Resident,  // protects while it runs, until stopped; cannot be suspended
    Scan,      // walks the scan scope of its settings, then stops; can be suspended
    Once,      // does its one job, then stops; cannot be suspended
};

struct TaskTypeInfo {
    std::u16string_view name;
    TaskKind kind;
    bool creatable;  // tasks of the type may be created (and deleted) at run time
    const ozu::SerObjMetaInfo& (*settingsMeta)();
    // The scan scope held in settings of the type, or null for a type without one.
    const qel::settings::ScanScope* (*scopeOf)(const ozu::any_struct_t& settings);
    // Whether a change from before to after takes effect only once the application restarts.
    bool (*needsRestart)(const ozu::any_struct_t& before, const ozu::any_struct_t& after);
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
