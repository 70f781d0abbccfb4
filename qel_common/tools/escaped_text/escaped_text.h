#pragma once

// Text from outside a program (command-line words, names and fields received from the service) as it
// may be shown on a terminal: no byte of it can move the cursor, change colours or end a line. Every
// text the control tool prints that it did not write itself passes through here. Stateless; any thread.

#include <string>
#include <string_view>

namespace qel::tools {

// `text` with each C0 control character and DEL replaced: 7 to 13 by "\a", "\b", "\t", "\n", "\v",
// "\f" and "\r", every other one by "\x" and two lower-case hexadecimal digits. Every other byte, the
// backslash and the bytes of multibyte characters included, stays as it is.
std::string EscapeControlCharacters(std::string_view text);
// Whether EscapeControlCharacters would change `text`.
bool HasControlCharacters(std::string_view text) noexcept;

}  // namespace qel::tools
