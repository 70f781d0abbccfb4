#pragma once

// Text helpers that start-up code uses before the component platform is loaded: locale text to
// UTF-16, joining a directory and a file name, placing UTF-16 units into a string. Stateless; any
// thread may call them once the process locale is set.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace qel::tools {

// Decodes text in the process's multibyte encoding (LC_CTYPE); a zero byte becomes the unit 0.
// Throws std::bad_cast for text that does not decode, std::bad_alloc when memory runs out.
ozu::types::string16_t Utf16FromChars(const char* text, std::size_t length);
ozu::types::string16_t Utf16FromChars(const ozu::types::string8_t& text);
ozu::types::string16_t Utf16FromChars(const std::string& text);

// directory + "/" + name, with no second "/" after a directory that ends with one, no "/" at all for
// an empty directory or an empty name. Throws std::bad_alloc or std::length_error.
ozu::types::string16_t JoinPath(const ozu::types::string16_t& directory, const ozu::types::string16_t& name);

// Writes the units [begin, end) into target at `position` and makes that the end of the string; a gap
// between the old end and the position is filled with units 0. The range may lie in target itself.
// Returns ozu::sOk, or ozu::eOutOfMemory with target unchanged when it cannot grow.
result_t AppendUtf16(const char16_t* begin, const char16_t* end, ozu::types::string16_t& target,
                     std::uint64_t position);

}  // namespace qel::tools
