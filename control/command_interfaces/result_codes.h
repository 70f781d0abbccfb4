#pragma once

// The control tool's own result codes (rows of qel_common/types/result_codes.def) under the tool's names.
// main turns a code of the range kFirstToolResult to kLastToolResult into the exit code code - 0x2D280001
// (exit_code.h).

#include "ozu/rtl/result.h"
#include "qel_common/types/result_codes.h"

namespace qel::control {

// The bounds of the exit-code rule; the range holds more values than the tool has named codes.
inline constexpr result_t kFirstToolResult = 0x2D280002;
inline constexpr result_t kLastToolResult = 0x2D2800A5;

inline constexpr result_t kInvalidSyntax = qel::sInvalidSyntax;                            // exit 1
inline constexpr result_t kInvalidSettings = qel::sInvalidSettings;                        // exit 2
inline constexpr result_t kCannotConnect = qel::sCannotConnect;                            // exit 64
inline constexpr result_t kCommandFailed = qel::sCommandFailed;                            // exit 65
inline constexpr result_t kBasesNotLoaded = qel::sBasesNotLoaded;                          // exit 66
inline constexpr result_t kProhibitedByPolicy = qel::sProhibitedByPolicy;                  // exit 68
inline constexpr result_t kTaskStateRefused = qel::sTaskStateRefused;                      // exit 70
inline constexpr result_t kIxaNotAccepted = qel::sIxaNotAccepted;                          // exit 71
inline constexpr result_t kExplicitAcceptRequired = qel::sExplicitAcceptRequired;          // exit 73
inline constexpr result_t kApplicationRestartRequired = qel::sApplicationRestartRequired;  // exit 74
inline constexpr result_t kRebootRequired = qel::sRebootRequired;                          // exit 75
inline constexpr result_t kInsecurePath = qel::sInsecurePath;                              // exit 76

// A scan ran and detected something (exit 72); the tool's own result, never shown as a failure.
inline constexpr result_t kThreatsDetected = qel::sThreatsDetected;

}  // namespace qel::control
