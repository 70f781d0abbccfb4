#pragma once

// The control tool's own result codes (rows of ozu/rtl/result_codes.def) under the tool's names. main
// turns a code of the range kFirstToolResult to kLastToolResult into the exit code code - 0x2D280001
// (exit_code.h).

#include "ozu/rtl/result.h"

namespace qel::control {

// The bounds of the exit-code rule; the range holds more values than the tool has named codes.
inline constexpr result_t kFirstToolResult = 0x2D280002;
inline constexpr result_t kLastToolResult = 0x2D2800A5;

inline constexpr result_t kInvalidSyntax = ozu::sInvalidSyntax;                            // exit 1
inline constexpr result_t kInvalidSettings = ozu::sInvalidSettings;                        // exit 2
inline constexpr result_t kCannotConnect = ozu::sCannotConnect;                            // exit 64
inline constexpr result_t kCommandFailed = ozu::sCommandFailed;                            // exit 65
inline constexpr result_t kBasesNotLoaded = ozu::sBasesNotLoaded;                          // exit 66
inline constexpr result_t kProhibitedByPolicy = ozu::sProhibitedByPolicy;                  // exit 68
inline constexpr result_t kTaskStateRefused = ozu::sTaskStateRefused;                      // exit 70
inline constexpr result_t kIxaNotAccepted = ozu::sIxaNotAccepted;                          // exit 71
inline constexpr result_t kExplicitAcceptRequired = ozu::sExplicitAcceptRequired;          // exit 73
inline constexpr result_t kApplicationRestartRequired = ozu::sApplicationRestartRequired;  // exit 74
inline constexpr result_t kRebootRequired = ozu::sRebootRequired;                          // exit 75
inline constexpr result_t kInsecurePath = ozu::sInsecurePath;                              // exit 76

// A scan ran and detected something (exit 72); the tool's own result, never shown as a failure.
inline constexpr result_t kThreatsDetected = ozu::sThreatsDetected;

}  // namespace qel::control
