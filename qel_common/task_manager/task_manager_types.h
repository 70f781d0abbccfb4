#pragma once

// The records that the task manager's interface carries besides the task record, the schedule and the
// change list. Plain values; one thread at a time.

#include <cstdint>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace app_core::task_manager {

// A task type by its short name: "ODS", "OAS", "Update", ...
using TaskType = ozu::types::string16_t;

}  // namespace app_core::task_manager

namespace qel {

// A task by its id in decimal or by its name, as the user typed it.
using TaskName = ozu::types::string16_t;
using TaskType = app_core::task_manager::TaskType;

// What a settings change made of the settings: the validation code (0 before the call; 1 for messages
// to be shown as warnings, negative for settings that were not taken) and the messages behind it.
struct SettingsValidationResult {
    result_t result = 0;
    ValidationMessages messages;
};

// Totals of the on-demand scans run since the service started.
struct ScanStatistic {
    std::uint64_t scannedObjects = 0;
    std::uint64_t detectedObjects = 0;
    std::uint64_t unprocessedObjects = 0;  // objects that could not be read
    std::uint32_t finishedScans = 0;
};

// The statistic that DeleteStatistic removes: that of one run of a task, or of all its runs.
struct TaskStatistic {
    TaskName taskName;
    std::uint64_t runtimeTaskId = 0;  // 0: every run
};

// Whether the resident protection tasks may run; with protection off their start is refused.
struct ProtectionLevel {
    bool protectionEnabled = true;
};

namespace settings {

// What the product offers where it runs: in a container, the tasks that need the host are not offered.
struct FunctionalLevel {
    bool inContainer = false;
};

}  // namespace settings

using settings::FunctionalLevel;

}  // namespace qel
