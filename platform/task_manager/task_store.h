#pragma once
// The task manager's file: the tasks with their settings and schedules, the id counters and how far
// the scheduler has accounted for each task's starts, kept as one binary-serialized TaskStore record
// (doc/binary_serializer.md) in which each task's settings are a serialized record of their own, behind
// a magic and a checksum (doc/record_files.md). Written whole through a temporary file and a rename, so a
// crash leaves the old file or the new one, and kept as its last good copy: a damaged file (cut short,
// changed, not a file) is moved aside, reported and replaced by that copy. Stateless functions; the
// caller serializes calls on one file.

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

// The moment, in local seconds, up to which the scheduler has accounted for a task's starts: each start
// of its schedule up to then was made, fell due while the scheduler ran, or came before the schedule.
struct TaskAccount {
    std::uint64_t taskId = 0;
    std::int64_t accountedUpTo = 0;
};

struct TaskStore {
    std::uint64_t nextTaskId = 0;
    std::uint64_t nextRuntimeTaskId = 0;
    ozu::types::vector_t<StoredTask> tasks;
    ozu::types::vector_t<TaskAccount> accounts;  // one per task that has one; a file before them has none
};

// Registers the records of the file with the locator's meta-information provider.
result_t RegisterTaskStoreMetaInfo(ozu::IServiceLocator* locator);

// 0 with store filled from the file or, when the file is damaged, from its last good copy (a file of the
// store before the accounts or before the checksum is read too); eFileNotFound when there is no file, or
// neither it nor its copy is good (the damaged one is moved aside and reported).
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
struct ozu::meta::Described<platform::task_manager::TaskAccount> {
    using T = platform::task_manager::TaskAccount;
    static constexpr ozu::types::serid_t kId = 0x7A5C0003;
    static constexpr const char* kName = "platform::task_manager::TaskAccount";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, taskId), OZU_META_FIELD(T, accountedUpTo)};
};

// Id 0x7A5C0002 is the store before the accounts, which the file may still hold.
template <>
struct ozu::meta::Described<platform::task_manager::TaskStore> {
    using T = platform::task_manager::TaskStore;
    static constexpr ozu::types::serid_t kId = 0x7A5C0004;
    static constexpr const char* kName = "platform::task_manager::TaskStore";
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(T, nextTaskId), OZU_META_FIELD(T, nextRuntimeTaskId),
                   OZU_META_FIELD(T, tasks), OZU_META_FIELD(T, accounts)};
};
