#pragma once

// result_t: the 32-bit result code that every interface call returns, its named values and its texts.
// Bits: 31 failure flag (negative = failure), 16-30 facility (0 generic, 1 platform, 6 raw errno, and the
// product's own facilities), 0-15 code within the facility. Everything here is stateless and may be called
// from any thread, exception handlers included.

#include <cstdint>
#include <string_view>

using result_t = std::int32_t;

#define OZU_SUCCEEDED(r) (static_cast<::result_t>(r) >= 0)
#define OZU_FAILED(r) (static_cast<::result_t>(r) < 0)

// Returns the result of `expression` from the enclosing function when it is a failure.
#define OZU_RETURN_IF_FAILED(expression)             \
    do {                                             \
        const ::result_t ozu_result_ = (expression); \
        if (OZU_FAILED(ozu_result_)) {               \
            return ozu_result_;                      \
        }                                            \
    } while (false)

namespace ozu {

using ::result_t;

// One named constant per row of result_codes.def: ozu::sOk, ozu::sFalse, ozu::eFail, ozu::eNoInterface...
// Codes of other facilities in their component's namespace: ozu::remoting::eDisconnected...
#define OZU_RESULT_CODE(name, code, text) inline constexpr result_t name = static_cast<result_t>(code);
#define OZU_COMPONENT_RESULT_CODE(space, name, code)              \
    namespace space {                                             \
    inline constexpr result_t name = static_cast<result_t>(code); \
    }
#include "ozu/rtl/result_codes.def"
#undef OZU_COMPONENT_RESULT_CODE
#undef OZU_RESULT_CODE

inline constexpr std::uint32_t kFacilityGeneric = 0;
inline constexpr std::uint32_t kFacilityPlatform = 1;
inline constexpr std::uint32_t kFacilityErrno = 6;

constexpr std::uint32_t ResultFacility(result_t code) {
    return (static_cast<std::uint32_t>(code) >> 16) & 0x7FFF;
}

// The English text of a code of facility 0 or 1: "Unknown result code" for every code without a row of its
// own and for every code of another facility (raw errno codes and the product's codes included). The view is
// of static storage and is also zero-terminated.
std::string_view ResultCodeToText(result_t code) noexcept;

// The result code for an errno value: the mapped code for the listed values, 0x80060000 + error for other
// values up to 0xFFFF, ePlatformError for larger and for negative values.
result_t ResultFromErrno(std::int32_t error) noexcept;

}  // namespace ozu
