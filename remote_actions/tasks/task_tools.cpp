/*
 * Helpers that turn task manager results and event fields into forms the task commands can use.
 * AddTaskCondition relies on the other two task helpers, so an unknown id ends in the same
 * exception wherever ThrowTaskNotFound is used.
 */
#include "remote_actions/tasks/task_tools.h"

#include <sys/stat.h>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/fs/filesystem.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/settings_tools_json/settings_tools_json.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/types/result_codes.h"

namespace qel::remote_actions {

bool IsTaskNotFound(result_t result) noexcept {
    return result == ozu::eNotFound || result == ozu::eNotSupported || result == qel::eTaskNotFound;
}

void ThrowTaskNotFound(const ozu::types::string16_t& task) {
    throw InvalidTaskIdentifierException(TrFormat(Msg::TaskNotFound1, 0, control::ShownText(task)));
}

void AddTaskCondition(EventFilter& filter, IQelTaskManager& taskManager, const ozu::types::string16_t& task) {
    ozu::types::string16_t name = task;
    // The first character alone decides: "12" and "12abc" are both looked up, while "Scan" is
    // taken as a name without asking the task manager. An empty text also skips the lookup.
    if (!task.empty() && task[0] >= u'0' && task[0] <= u'9') {
        core::TaskInfo info;
        const result_t result = taskManager.GetTaskInfo(task, info, {});
        // Tested before the general check, which would otherwise report an unknown task as a
        // failed lookup.
        if (IsTaskNotFound(result)) {
            ThrowTaskNotFound(task);
        }
        OZU_CHECK_RESULT(result, "Error while taking task state.");
        name = info.taskName;
    }
    filter.fields.push_back({types::AdditionalName::TaskName,
                             ozu::types::variant_t::Make<ozu::types::VariantType::String16>(name)});
}

std::optional<std::uint64_t> FieldNumber(const ozu::types::variant_t& value) noexcept {
    using ozu::types::VariantType;
    // The sign is tested before the cast, since an Int8 of -1 would otherwise become
    // 18446744073709551615. A value of 5 passes through unchanged.
    const auto unsignedValue = [](auto number) -> std::optional<std::uint64_t> {
        if (number < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(number);
    };
    switch (value.Type()) {
        case VariantType::Int8:
            return unsignedValue(value.Get<VariantType::Int8>());
        case VariantType::Int16:
            return unsignedValue(value.Get<VariantType::Int16>());
        case VariantType::Int32:
            return unsignedValue(value.Get<VariantType::Int32>());
        case VariantType::Int64:
            return unsignedValue(value.Get<VariantType::Int64>());
        // Unsigned values widen without loss and need no sign test.
        case VariantType::UInt8:
            return value.Get<VariantType::UInt8>();
        case VariantType::UInt16:
            return value.Get<VariantType::UInt16>();
        case VariantType::UInt32:
            return value.Get<VariantType::UInt32>();
        case VariantType::UInt64:
            return value.Get<VariantType::UInt64>();
        default:
            return std::nullopt;
    }
}

}  // namespace qel::remote_actions
