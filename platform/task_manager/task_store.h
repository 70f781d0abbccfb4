#pragma once
// The task manager's file: the tasks with their settings and schedules and the id counters, kept as
// one binary-serialized TaskStore record (doc/binary_serializer.md) in which each task's settings are
// a serialized record of their own. Written whole through a temporary file and a rename, so a crash
// leaves the old file or the new one. Stateless functions; the caller serializes calls on one file.

#include <cstdint>
#include <string>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings/task_schedule.h"

namespace platform::task_manager {

struct StoredTask {
    std::uint64_t taskId = 0;
    ozu::types::string16_t name;
    ozu::types::string16_t type;
    ozu::types::string16_t displayName;
    bool builtIn = false;
    bool hasSchedule = false;
    qel::settings::TaskSchedule schedule;
    ozu::types::blob_t settings;  // the serialized settings record
};

struct TaskStore {
    std::uint64_t nextTaskId = 0;
    std::uint64_t nextRuntimeTaskId = 0;
    ozu::types::vector_t<StoredTask> tasks;
};

// Registers the records of the file with the locator's meta-information provider.
result_t RegisterTaskStoreMetaInfo(ozu::IServiceLocator* locator);

// 0 with store filled; eFileNotFound when there is no file; the serializer's failure for a file that
// is not a whole store.
result_t LoadTaskStore(ozu::IServiceLocator* locator, const std::string& path, TaskStore& store);
// Creates the file's folder (mode 0700) when it is missing.
result_t SaveTaskStore(ozu::IServiceLocator* locator, const std::string& path, const TaskStore& store);

// A task's settings to bytes and back; the bytes name their record, which must be registered.
result_t SettingsToBlob(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                        ozu::types::blob_t& blob);
result_t SettingsFromBlob(ozu::IServiceLocator* locator, const ozu::types::blob_t& blob,
                          ozu::any_struct_t& settings);

}  // namespace platform::task_manager

template <>
struct ozu::meta::Described<platform::task_manager::StoredTask> {
    using T = platform::task_manager::StoredTask;
    static constexpr ozu::types::serid_t kId = 0x7A5C0001;
    static constexpr const char* kName = "platform::task_manager::StoredTask";
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(T, taskId),      OZU_META_FIELD(T, name),    OZU_META_FIELD(T, type),
                   OZU_META_FIELD(T, displayName), OZU_META_FIELD(T, builtIn), OZU_META_FIELD(T, hasSchedule),
                   OZU_META_FIELD(T, schedule),    OZU_META_FIELD(T, settings)};
};

template <>
struct ozu::meta::Described<platform::task_manager::TaskStore> {
    using T = platform::task_manager::TaskStore;
    static constexpr ozu::types::serid_t kId = 0x7A5C0002;
    static constexpr const char* kName = "platform::task_manager::TaskStore";
    static constexpr auto kFields = std::tuple{
        OZU_META_FIELD(T, nextTaskId), OZU_META_FIELD(T, nextRuntimeTaskId), OZU_META_FIELD(T, tasks)};
};
