/*
 * Maps a run's final result code to an exit code, testing exact values first, then the tool's own
 * range; the rest share one exit code.
 */
#include "control/app/exit_code.h"

#include <ostream>

#include "control/command_interfaces/result_codes.h"
#include "localization/tr_format.h"

namespace qel::control {

namespace {
constexpr int kOtherResultExit = 164;
}

void WriteUnknownErrorLine(result_t code, std::ostream& err) {
    err << TrFormat(Msg::UnknownError1, 0, static_cast<int>(code)) << '\n' << std::flush;
}

int ExitCodeFromResult(result_t code, std::ostream& err) {
    if (code == ozu::sOk) {
        return 0;
    }
    if (code == ozu::sFalse) {
        return kCommandFailed - (kFirstToolResult - 1);
    }
    if (code >= kFirstToolResult && code <= kLastToolResult) {
        // Subtracting one less than the first code keeps 0 for success: kFirstToolResult gives 1.
        return code - (kFirstToolResult - 1);
    }
    if (OZU_FAILED(code)) {
        WriteUnknownErrorLine(code, err);
    }
    return kOtherResultExit;
}

}  // namespace qel::control
