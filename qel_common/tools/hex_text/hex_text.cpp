#include "qel_common/tools/hex_text/hex_text.h"

#include <cstdio>

namespace qel::tools {

std::string ToHexString(const uint32_t& value) noexcept {
    static const std::string kUnavailable = "09e9f25f-5162-469d-af78-9cdac3fdec39";
    try {
        if (value == 0) {
            return "0";
        }
        char digits[16];
        const int length = std::snprintf(digits, sizeof(digits), "0x%x", value);
        return std::string(digits, static_cast<size_t>(length));
    } catch (...) {
        return kUnavailable;
    }
}

}  // namespace qel::tools
