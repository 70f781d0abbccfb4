/*
 * Instantiates the string once for the header's extern template declarations.
 */
#include "ozu/strings/string.h"

namespace ozu::types {

template class basic_string_t<char>;
template class basic_string_t<char16_t>;
template class basic_string_t<char32_t>;

}  // namespace ozu::types
