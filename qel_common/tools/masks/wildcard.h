#pragma once

// Matching of names and paths against masks with the wildcards "*" and "?". A pure function of its
// arguments; any thread may call it.

#include <cstdint>

namespace qel::tools {

// "/" in the text is matched only by a literal "/": "?" does not match it and "*" does not cross it.
inline constexpr uint32_t kWildcardPathName = 1;
// "\" is an ordinary character instead of quoting the next one.
inline constexpr uint32_t kWildcardNoEscape = 2;
// A "." that starts the text (in path mode also one right after a "/") matches only a literal ".".
inline constexpr uint32_t kWildcardPeriod = 4;

// 0 when `text` matches `pattern`, 1 when it does not. Both are NUL-terminated and compared byte by
// byte, case-sensitively; there are no bracket expressions. REQUIRES: neither pointer is null.
int WildcardMatch(const char* pattern, const char* text, uint32_t flags) noexcept;

}  // namespace qel::tools
