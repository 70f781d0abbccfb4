#pragma once

// The named result codes of the platform's components and of the product: one constant per row of
// result_codes.def (qel::eTaskNotFound, qel::sRestartRequired...), codes of a component in its namespace
// (qel::engine::eNoObject...). They sit beside the framework's codes (ozu/rtl/result.h): no name means a
// code in both tables and no code has two rows (result_codes.cpp checks both at compile time).

#include "ozu/rtl/result.h"

namespace qel {

#define QEL_RESULT_CODE(name, code, text) inline constexpr result_t name = static_cast<result_t>(code);
#define QEL_COMPONENT_RESULT_CODE(space, name, code)              \
    namespace space {                                             \
    inline constexpr result_t name = static_cast<result_t>(code); \
    }
#include "qel_common/types/result_codes.def"
#undef QEL_COMPONENT_RESULT_CODE
#undef QEL_RESULT_CODE

}  // namespace qel
