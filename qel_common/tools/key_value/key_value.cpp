/*
 * Takes setting texts and command-line options apart. The throwing split calls the plain one,
 * which trims both halves with TrimSpaces, while the option and dotted-name helpers stand alone.
 */
#include "qel_common/tools/key_value/key_value.h"

#include <locale>

namespace qel::tools {

void TrimSpaces(std::string& text) {
    const std::locale locale;
    const auto& facet = std::use_facet<std::ctype<char>>(locale);
    const auto isSpace = [&facet](char c) { return facet.is(std::ctype_base::space, c); };
    size_t end = text.size();
    while (end > 0 && isSpace(text[end - 1])) {
        --end;
    }
    size_t begin = 0;
    // Bounded by end, so a text of blanks alone stops at 0 and becomes empty.
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    text = text.substr(begin, end - begin);
}

bool SplitKeyValue(const std::string& text, std::string& key, std::string& value) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        return false;
    }
    std::string newKey = text.substr(0, equals);
    std::string newValue = text.substr(equals + 1);
    TrimSpaces(newKey);
    TrimSpaces(newValue);
    // Assigned only after both halves are built, so text may be the same object as key or value. "
    // a = b=c" gives "a" and "b=c".
    key = std::move(newKey);
    value = std::move(newValue);
    return true;
}

void SplitKeyValueOrThrow(const std::string& text, std::string& key, std::string& value) {
    if (!SplitKeyValue(text, key, value)) {
        throw InvalidKeyValueException(text);
    }
}

bool NextCommandLineValue(int argc, const char* const* argv, int& index, std::string& value) {
    ++index;
    if (index >= argc) {
        return false;
    }
    const std::string_view argument(argv[index]);
    if (argument.starts_with("--")) {
        return false;
    }
    value = argument;
    return true;
}

std::string LastNameComponent(const std::string& name) {
    // A name that ends with a dot gives an empty text.
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

}  // namespace qel::tools
