#pragma once

// The task manager's description of one task, as far as the product's own rules read it.

#include "ozu/containers/optional.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel::core {

struct TaskInfo {
    ozu::types::string16_t taskName;
    ozu::types::string16_t taskType;  // for example "ODS", "OAS", "ContainerScan", "Update"
    qel::types::TaskState::Type taskState = qel::types::TaskState::Starting;
    ozu::optional_t<qel::UserInfo> user;  // the user that started the task
};

}  // namespace qel::core
