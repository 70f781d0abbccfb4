#pragma once

// The process exit code of the control tool from the final result code of its run. Any thread.

#include <iosfwd>

#include "ozu/rtl/result.h"

namespace qel::control {

// 0 for 0; 65 for 1 (as for kCommandFailed); code - 0x2D280001 for the tool's own codes; 164 for any
// other positive code. A negative code writes the "Unknown Error(<code in decimal>)" line to `err` and
// gives 164.
int ExitCodeFromResult(result_t code, std::ostream& err);

// The "Unknown Error(<code in decimal>)" line and a line feed on `err`.
void WriteUnknownErrorLine(result_t code, std::ostream& err);

}  // namespace qel::control
