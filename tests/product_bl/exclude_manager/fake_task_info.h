#pragma once
// A task manager's task records by platform id, for the exclusion and action tests: each task has a name
// and a settings record that the test owns.

#include <cstdint>
#include <map>

#include "qel_common/task_manager/task_manager.h"
#include "tests/support/heap_allocator.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class FakeTaskInfo final : public StackObject<qel::ITaskInfoProvider> {
public:
    result_t GetTaskInfoByVantorId(std::uint32_t taskId, qel::core::TaskInfo& info) override {
        ++asked;
        const auto found = tasks.find(taskId);
        if (found == tasks.end()) {
            return ozu::eNotFound;
        }
        info = found->second;
        return ozu::sOk;
    }
    result_t GetOwnerTaskInfo(std::uint32_t ownerTaskId, qel::core::TaskInfo& info) override {
        return GetTaskInfoByVantorId(ownerTaskId, info);
    }

    // The task keeps a copy of settings.
    template <class Settings>
    void Add(std::uint32_t id, const char16_t* name, const Settings& settings) {
        qel::core::TaskInfo info;
        info.taskId = id;
        info.taskName = name;
        ozu::any_struct_t source;
        source.attach(const_cast<Settings*>(&settings), &ozu::meta::MetaInfoOf<Settings>(), nullptr);
        allocator.AddRef();
        ozu::IAllocator* copyWith = &allocator;
        info.settings.assign(source, copyWith);
        tasks[id] = info;
    }

    HeapAllocator allocator;  // first, so that it outlives the copies

    std::map<std::uint32_t, qel::core::TaskInfo> tasks;
    int asked = 0;
};

}  // namespace vorn_test
