#pragma once
// What the product knows of each task type without its settings record: how a run of it behaves and
// which commands take it. Read from task_types.def; the table is constant, any thread may read it.

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <type_traits>

namespace qel::types {

enum class TaskKind {
    Resident,  // protects while it runs, until stopped; cannot be suspended
    Scan,      // walks the scan scope of its settings, then stops; can be suspended
    Once,      // does its one job, then stops; cannot be suspended
};

// What does the work of a run.
enum class TaskWorker {
    NoEngine,
    ResidentEngine,      // the engine registered for the type
    FileScanner,         // the scan engine, over the scan scope
    InventoryCollector,  // the scan engine over the scope, listing the applications it finds
    BasesUpdater,        // the scan engine reads its bases again
};

struct TaskTraits {
    std::u16string_view name;
    TaskKind kind;
    TaskWorker worker;
    bool progress;    // a run reports how far it is
    bool onDemand;    // a user starts its runs and is their initiator
    bool creatable;   // tasks of it may be created and deleted at run time
    bool settable;    // the settings command changes its settings
    bool scopeEdits;  // the settings command takes edits of its scan scope
    bool scoped;      // its settings hold a scan scope
};

namespace task_type_columns {
inline constexpr TaskKind Resident = TaskKind::Resident;
inline constexpr TaskKind Scan = TaskKind::Scan;
inline constexpr TaskKind Once = TaskKind::Once;
inline constexpr TaskWorker NoEngine = TaskWorker::NoEngine;
inline constexpr TaskWorker ResidentEngine = TaskWorker::ResidentEngine;
inline constexpr TaskWorker FileScanner = TaskWorker::FileScanner;
inline constexpr TaskWorker InventoryCollector = TaskWorker::InventoryCollector;
inline constexpr TaskWorker BasesUpdater = TaskWorker::BasesUpdater;
inline constexpr bool Progress = true, NoProgress = false;
inline constexpr bool OnDemand = true, Continuous = false;
inline constexpr bool Creatable = true, BuiltInOnly = false;
inline constexpr bool Settable = true, FixedSettings = false;
inline constexpr bool ScopeEdits = true, NoScopeEdits = false;

inline constexpr TaskTraits kTaskTraits[] = {
#define QEL_TASK_TYPE(name, Record, kind, worker, progress, onDemand, creatable, settings, scope, edits, \
                      restart)                                                                           \
    TaskTraits{name,     kind,     worker,                                                               \
               progress, onDemand, creatable,                                                            \
               settings, edits,    !std::is_same_v<decltype(scope), std::nullptr_t>},
#include "qel_common/types/task_types.def"
#undef QEL_TASK_TYPE
};
}  // namespace task_type_columns

// All types, in the order of their rows.
constexpr std::span<const TaskTraits> AllTaskTraits() {
    return task_type_columns::kTaskTraits;
}

// The type of that exact name (case-sensitive), or null.
constexpr const TaskTraits* FindTaskTraits(std::u16string_view name) {
    for (const TaskTraits& traits : AllTaskTraits()) {
        if (traits.name == name) {
            return &traits;
        }
    }
    return nullptr;
}

namespace task_type_columns {
constexpr bool NamesAreUnique() {
    for (std::size_t i = 0; i < std::size(kTaskTraits); ++i) {
        if (FindTaskTraits(kTaskTraits[i].name) != &kTaskTraits[i]) {
            return false;
        }
    }
    return true;
}
// A resident type runs until stopped: it neither reports progress nor is started on demand.
constexpr bool ResidentRowsAgree() {
    return std::all_of(std::begin(kTaskTraits), std::end(kTaskTraits), [](const TaskTraits& t) {
        return (t.kind == TaskKind::Resident) == (t.worker == TaskWorker::ResidentEngine) &&
               (t.kind != TaskKind::Resident || (!t.progress && !t.onDemand && !t.creatable));
    });
}
// A scan walks its scope, and the settings command edits only a scope that is there.
constexpr bool ScopesAreThere() {
    return std::all_of(std::begin(kTaskTraits), std::end(kTaskTraits), [](const TaskTraits& t) {
        return t.scoped || (t.kind != TaskKind::Scan && !t.scopeEdits);
    });
}
static_assert(NamesAreUnique(), "two task types of one name");
static_assert(ScopesAreThere(), "a scan task type, or one whose scope is edited, without a scope");
static_assert(ResidentRowsAgree(), "a resident task type runs its resident engine, without progress");
}  // namespace task_type_columns

}  // namespace qel::types
