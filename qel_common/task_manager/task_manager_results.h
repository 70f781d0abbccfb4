#pragma once

// The names under which the task code knows the task manager's own result codes (rows of
// ozu/rtl/result_codes.def), beside the framework's generic ones (ozu::eNotFound unknown task,
// ozu::eAlreadyDone already running or already there, ozu::eNotSupported, ozu::eInvalidArgument not of
// that kind).

#include "ozu/rtl/result.h"

namespace qel::task_manager {

inline constexpr result_t kFailedWhileStarting = ozu::eTaskFailedWhileStarting;  // cannot be stopped
inline constexpr result_t kTaskNotFound = ozu::eTaskNotFound;
inline constexpr result_t kInvalidTaskState = ozu::eInvalidTaskState;  // not in a state for that
inline constexpr result_t kScanTaskLimitReached = ozu::eScanTaskLimitReached;
inline constexpr result_t kProtectionDisabled = ozu::eProtectionDisabled;
inline constexpr result_t kBlockedByPolicy = ozu::eBlockedByPolicy;
inline constexpr result_t kRefusedByPlatform = ozu::eRefusedByPlatform;
inline constexpr result_t kRestartRequired = ozu::sRestartRequired;  // applied; restart the application

}  // namespace qel::task_manager
