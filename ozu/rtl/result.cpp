/*
 * Both translations are switches whose cases expand from .def tables, so a row added there needs
 * no edit here.
 */
#include "ozu/rtl/result.h"

#include <cerrno>

namespace ozu {

std::string_view ResultCodeToText(result_t code) noexcept {
    constexpr std::string_view kUnknown = "Unknown result code";
    if (ResultFacility(code) > kFacilityPlatform) {
        return kUnknown;
    }
    // Unsigned, because failure values such as 0x80000044 would narrow as case labels of a signed
    // switch.
    switch (static_cast<std::uint32_t>(code)) {
#define OZU_RESULT_CODE(name, value, text) \
    case value:                            \
        return text;
#include "ozu/rtl/result_codes.def"
#undef OZU_RESULT_CODE
        default:
            return kUnknown;
    }
}

result_t ResultFromErrno(std::int32_t error) noexcept {
    switch (error) {
#define OZU_ERRNO_RESULT(value, result) \
    case value:                         \
        return result;
#include "ozu/rtl/errno_results.def"
#undef OZU_ERRNO_RESULT
        default:
            break;
    }
    // Negatives wrap high (-1 becomes 0xFFFFFFFF), so one comparison catches them and values that
    // would spill into the facility bits.
    const auto raw = static_cast<std::uint32_t>(error);
    if (raw > 0xFFFF) {
        return ePlatformError;
    }
    return static_cast<result_t>(0x80000000u | (kFacilityErrno << 16) | raw);
}

}  // namespace ozu
