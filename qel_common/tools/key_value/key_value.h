#pragma once

// Small text helpers of the settings readers and the option parsers: key and value text split at
// its equals sign, the value of a command-line option, the last part of a dotted name. Stateless;
// any thread may call these.

#include <exception>
#include <string>

namespace qel::tools {

// A text that holds no key and value; what() is that text, unchanged.
class InvalidKeyValueException : public std::exception {
public:
    explicit InvalidKeyValueException(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// Removes blanks (as the global locale classifies them) from the right end, then from the left.
void TrimSpaces(std::string& text);

// Splits at the first "=" and trims both sides (blanks as the global locale classifies them). False,
// with the outputs untouched, when there is no "=" or the text begins with it; an empty key after
// trimming still counts as a split.
bool SplitKeyValue(const std::string& text, std::string& key, std::string& value);
// SplitKeyValue, throwing InvalidKeyValueException with `text` where it answers false.
void SplitKeyValueOrThrow(const std::string& text, std::string& key, std::string& value);

// Moves `index` to the next argument (always) and takes it as the option's value unless it is
// missing or is itself an option beginning with "--". A lone "-" and "-x" are values.
bool NextCommandLineValue(int argc, const char* const* argv, int& index, std::string& value);

// The text after the last "." ("First" for "Scan.Actions.First"); the whole name when it has none.
std::string LastNameComponent(const std::string& name);

}  // namespace qel::tools
