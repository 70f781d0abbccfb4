#pragma once

// The text of a 32-bit identifier or result code in traces and messages. Stateless; any thread.

#include <cstdint>
#include <string>

namespace qel::tools {

// "0x" and the lower-case hexadecimal digits of the unsigned 32-bit value, without leading zeros; 0 gives
// "0". When the text cannot be built, a fixed marker text. Never throws.
std::string ToHexString(const uint32_t& value) noexcept;

}  // namespace qel::tools
