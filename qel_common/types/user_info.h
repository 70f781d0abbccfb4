#pragma once

// A user as events and task records name it: the numeric id and the name from the user database.

#include <cstdint>

#include "ozu/strings/string.h"

namespace qel {

struct UserInfo {
    std::uint32_t uid = 0;
    ozu::types::string16_t name;
};

}  // namespace qel
