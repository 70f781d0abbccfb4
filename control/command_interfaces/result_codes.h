#pragma once

// The control tool's own result codes. main turns a code of the range kFirstToolResult to
// kLastToolResult into the exit code code - 0x2D280001 (exit_code.h).

#include "ozu/rtl/result.h"

namespace qel::control {

inline constexpr result_t kFirstToolResult = 0x2D280002;
inline constexpr result_t kLastToolResult = 0x2D2800A5;

inline constexpr result_t kInvalidSyntax = 0x2D280002;           // exit 1
inline constexpr result_t kInvalidSettings = 0x2D280003;         // exit 2
inline constexpr result_t kCannotConnect = 0x2D280041;           // exit 64
inline constexpr result_t kCommandFailed = 0x2D280042;           // exit 65
inline constexpr result_t kBlockedByPolicy = 0x2D280045;         // exit 68
inline constexpr result_t kInvalidTaskState = 0x2D280047;        // exit 70
inline constexpr result_t kIxaNotAccepted = 0x2D280048;          // exit 71
inline constexpr result_t kExplicitAcceptRequired = 0x2D28004A;  // exit 73
inline constexpr result_t kInsecurePath = 0x2D28004D;            // exit 76

}  // namespace qel::control
