// Compile-time checks that hold the product's table of result codes and the framework's one apart: no name
// is written in both (nor twice in one) and no code has two rows, so ozu::eX and qel::eX can never mean two
// codes and a code's value is written once.

#include <algorithm>
#include <array>
#include <cstdint>

#include "qel_common/types/result_codes.h"

namespace qel::result_code_checks {

// Every name of both tables, component names included, declared once in this one scope: a name that two
// rows share is a redefinition here.
#define OZU_RESULT_CODE(name, code, text) inline constexpr int name = 0;
#define OZU_COMPONENT_RESULT_CODE(space, name, code) inline constexpr int name = 0;
#include "ozu/rtl/result_codes.def"
#undef OZU_COMPONENT_RESULT_CODE
#undef OZU_RESULT_CODE
#define QEL_RESULT_CODE(name, code, text) inline constexpr int name = 0;
#define QEL_COMPONENT_RESULT_CODE(space, name, code) inline constexpr int name = 0;
#include "qel_common/types/result_codes.def"
#undef QEL_COMPONENT_RESULT_CODE
#undef QEL_RESULT_CODE

#define OZU_RESULT_CODE(name, code, text) std::uint32_t{code},
#define OZU_COMPONENT_RESULT_CODE(space, name, code) std::uint32_t{code},
#define QEL_RESULT_CODE(name, code, text) std::uint32_t{code},
#define QEL_COMPONENT_RESULT_CODE(space, name, code) std::uint32_t{code},
constexpr std::array kCodes = {
#include "ozu/rtl/result_codes.def"
#include "qel_common/types/result_codes.def"
};
#undef QEL_COMPONENT_RESULT_CODE
#undef QEL_RESULT_CODE
#undef OZU_COMPONENT_RESULT_CODE
#undef OZU_RESULT_CODE

constexpr bool CodesAreDistinct() {
    auto codes = kCodes;
    std::ranges::sort(codes);
    return std::ranges::adjacent_find(codes) == codes.end();
}
static_assert(CodesAreDistinct(), "a result code has two rows");

}  // namespace qel::result_code_checks
