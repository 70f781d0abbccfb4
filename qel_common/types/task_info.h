#pragma once

// The task manager's record of one task, as far as the product reads or fills it. A plain value; one
// thread at a time.

#include <cstdint>
#include <string_view>

#include "ozu/containers/optional.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel::core {

// The name of every container-scan task begins so.
inline constexpr std::u16string_view kContainerScanPrefix = u"ScanContainer-";

struct TaskInfo {
    // The name shown to people: displayName when it is set, else taskName.
    const ozu::types::string16_t& GetDisplayName() const noexcept {
        return displayName.empty() ? taskName : displayName;
    }
    // Whether the task scans a container, and so reports its objects by their container.
    bool IsContainerScan() const noexcept {
        return containerScanFlag && taskName.view().starts_with(kContainerScanPrefix);
    }

    std::uint64_t taskId = 0;
    std::uint64_t runtimeTaskId = 0;  // one run of the task
    ozu::types::string16_t taskName;
    ozu::types::string16_t taskType;  // for example "ODS", "OAS", "ContainerScan", "Update"
    ozu::types::string16_t displayName;
    ozu::any_struct_t settings;  // the task's settings structure (scan settings for scanning tasks)
    qel::types::TaskState::Type taskState = qel::types::TaskState::Starting;
    ozu::optional_t<qel::UserInfo> user;  // the user that started the task
    qel::types::Initiator::Type initiator{};
    bool containerScanFlag = false;  // with a name beginning "ScanContainer-": a container-scan task
    ozu::optional_t<std::uint32_t> ownerTaskId;     // whose identity a container-scan task's events take
    ozu::optional_t<ozu::types::string8_t> cgroup;  // control group of the task's scanning threads
};

}  // namespace qel::core
