#pragma once

// The task manager's own result codes, beside the framework's generic ones (0x8000004C unknown task,
// 0x80000067 already running or already there, 0x80000042 not supported, 0x80000046 not of that kind).

#include "ozu/rtl/result.h"

namespace qel::task_manager {

inline constexpr result_t kFailedWhileStarting = static_cast<result_t>(0xA6410003);  // cannot be stopped
inline constexpr result_t kInvalidTaskState = static_cast<result_t>(0xA6410008);  // not in a state for that
inline constexpr result_t kScanTaskLimitReached = static_cast<result_t>(0xAD280001);
inline constexpr result_t kProtectionDisabled = static_cast<result_t>(0xAD280002);
inline constexpr result_t kBlockedByPolicy = static_cast<result_t>(0xAD280003);
inline constexpr result_t kRefusedByPlatform = static_cast<result_t>(0xAD280008);
inline constexpr result_t kRestartRequired =
    static_cast<result_t>(0x2D280001);  // applied; restart the application

}  // namespace qel::task_manager
