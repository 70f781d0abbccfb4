#pragma once

// The JSON form of a task record shared by the task list and task state commands. Any thread.

#include <string>

#include <json/value.h>

#include "qel_common/types/task_info.h"

namespace qel::remote_actions {

// State, Name, ID and Type under their labels in the interface language, every value a text.
Json::Value TaskInfoToJson(const core::TaskInfo& task);

// The value as the styled writer lays it out: three-blank indentation, a line feed at the end; every
// control character in a string escaped.
std::string StyledJson(const Json::Value& value);

}  // namespace qel::remote_actions
