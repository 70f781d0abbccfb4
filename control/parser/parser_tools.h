#pragma once

// The steps that the command parsers share: the word count check, option matching, option values and
// the errors every parser raises in the same words. The run's thread.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "qel_common/tools/absolute_path/absolute_path.h"

namespace qel::control {

// Throws InvalidSyntaxException "Incorrect number of arguments" unless least <= argc <= most.
void CheckWordCount(int argc, int least, int most);

// Whether word names option as an abbreviation: not longer than the option, which begins with it (the
// empty word abbreviates every option).
bool Abbreviates(std::string_view word, std::string_view option);

// How a command matches its option words.
enum class Spelling { Whole, Abbreviated };

// The JSON flag of a command that takes nothing or "--json": set by one word that names "--json" as
// spelling allows. Two words or more throw "Incorrect number of arguments", another word "Unknown
// argument" (InvalidSyntaxException).
bool ReadJsonFlag(int argc, const char* const* argv, Spelling spelling);

// The value of the option at argv[index], which index is moved to (tools::NextCommandLineValue).
// Throws InvalidSyntaxException "Missing required value for argument '<option>'" when the option is
// the last word or the next word begins with "--".
std::string TakeOptionValue(int argc, const char* const* argv, int& index, const char* option);

// The unsigned decimal number that an option's value names: blanks (as the global locale classifies
// them) trimmed from both ends, then an optional "+" and decimal digits only, no more than the largest
// T. Empty for any other text: an empty one, a leading "-", a second sign, any other character, a
// value past the largest T. Every count, index and position that a command line gives is read here.
template <std::unsigned_integral T>
std::optional<T> ReadUnsignedDecimal(std::string text);

extern template std::optional<std::uint32_t> ReadUnsignedDecimal<std::uint32_t>(std::string text);
extern template std::optional<std::uint64_t> ReadUnsignedDecimal<std::uint64_t>(std::string text);

// The number that the value of a numeric option names (ReadUnsignedDecimal). Throws
// InvalidSyntaxException "Invalid value '<value>' for '<option>' option. Value must be positive and
// less than '<largest T>'" with the value as typed.
template <std::unsigned_integral T>
T ReadOptionNumber(const char* option, const std::string& value);

extern template std::uint32_t ReadOptionNumber<std::uint32_t>(const char* option, const std::string& value);
extern template std::uint64_t ReadOptionNumber<std::uint64_t>(const char* option, const std::string& value);

// The working directory and the absolute paths of words typed on the command line.
using tools::GetAbsolutePath;
using tools::GetCurrentDirectory;

// InvalidSyntaxException "Unknown argument: '<word>'".
[[noreturn]] void ThrowUnknownArgument(const char* word);

// InvalidSyntaxException "Option '<option>' is already set".
[[noreturn]] void ThrowOptionAlreadySet(const std::string& option);

// MissingRequiredParameter "Missing task ID or task name".
[[noreturn]] void ThrowMissingTask();

// A task id or name typed in the locale's encoding as the task manager takes it. Throws std::bad_cast
// for bytes that are not text in that encoding.
ozu::types::string16_t TaskText(const std::string& word);

}  // namespace qel::control
