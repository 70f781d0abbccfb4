#pragma once
// Conversion of loaded UTF-8 texts to the multibyte encoding of the current C locale. Stateless;
// any thread, but the result follows whatever C locale is current.

#include <string>
#include <string_view>

namespace qel {

// Decodes the UTF-8 text leniently (a bad lead byte or a cut sequence gives "?" for that byte;
// continuation bytes are not checked) and converts each code point by itself; a code point the
// locale cannot represent becomes "?". Throws std::bad_cast when not even "?" converts.
std::string Utf8ToMultibyte(std::string_view text);

}  // namespace qel
