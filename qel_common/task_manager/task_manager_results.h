#pragma once

// The names under which the task code knows the task manager's own result codes (rows of
// qel_common/types/result_codes.def), beside the framework's generic ones (ozu::eNotFound unknown task,
// ozu::eAlreadyDone already running or already there, ozu::eNotSupported, ozu::eInvalidArgument not of
// that kind).

#include "ozu/rtl/result.h"
#include "qel_common/types/result_codes.h"

namespace qel::task_manager {

inline constexpr result_t kFailedWhileStarting = qel::eTaskFailedWhileStarting;  // cannot be stopped
inline constexpr result_t kTaskNotFound = qel::eTaskNotFound;
inline constexpr result_t kInvalidTaskState = qel::eInvalidTaskState;  // not in a state for that
inline constexpr result_t kScanTaskLimitReached = qel::eScanTaskLimitReached;
inline constexpr result_t kProtectionDisabled = qel::eProtectionDisabled;
inline constexpr result_t kBlockedByPolicy = qel::eBlockedByPolicy;
inline constexpr result_t kRefusedByPlatform = qel::eRefusedByPlatform;
inline constexpr result_t kRestartRequired = qel::sRestartRequired;  // applied; restart the application

}  // namespace qel::task_manager
