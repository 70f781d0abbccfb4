#pragma once

// What the task commands share: the results of the task manager that mean "no such task", the
// exception that reports it, the resolution of a task id to the task's name, and the numbers that task
// events carry. The command's thread.

#include <cstdint>
#include <optional>

#include "ozu/strings/string.h"
#include "ozu/variant/variant.h"
#include "qel_common/events/event_filter.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::remote_actions {

// eNotFound, eNotSupported and eTaskNotFound: the task manager knows no such task.
bool IsTaskNotFound(result_t result) noexcept;

// InvalidTaskIdentifierException "Task not found: '<task>'".
[[noreturn]] void ThrowTaskNotFound(const ozu::types::string16_t& task);

// Makes the filter take only the task's events. They carry the task's name, so a task named by its
// numeric id is looked up first; any other text is the name already. Throws
// InvalidTaskIdentifierException for an unknown task and ozu::CheckResultFailedException when the
// lookup fails otherwise.
void AddTaskCondition(EventFilter& filter, IQelTaskManager& taskManager, const ozu::types::string16_t& task);

// The value of an integer field (bool excluded); nothing for an empty, negative or non-integer value.
std::optional<std::uint64_t> FieldNumber(const ozu::types::variant_t& value) noexcept;

}  // namespace qel::remote_actions
