#pragma once

// What the selection over the command table needs besides the two functions the run calls
// (control/command_interfaces/command_selection.h). The run's thread.

#include <string>

#include "control/command_interfaces/command_selection.h"

namespace qel::control {

// Whether word is exactly the group option of some row ("-T"); bytewise, case-sensitive.
bool IsGroupOption(const CommandTable& table, const std::string& word);

}  // namespace qel::control
