#pragma once

// What every control-tool action returns: the complete text it wants shown and its result code (zero or
// positive is success). A plain value.

#include <string>

#include "ozu/rtl/result.h"

namespace qel {

struct CommandResult {
    std::string text;  // may be empty or hold several lines
    result_t code = 0;
};

}  // namespace qel
