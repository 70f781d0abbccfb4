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

// InvalidSyntaxException "Unknown argument: '<word>'".
[[noreturn]] void ThrowUnknownArgument(const char* word);

// InvalidSyntaxException "Option '<option>' is already set".
[[noreturn]] void ThrowOptionAlreadySet(const std::string& option);

// MissingRequiredParameter "Missing task ID or task name".
[[noreturn]] void ThrowMissingTask();

// A task id or name typed in the locale's encoding as the task manager takes it. Throws std::bad_cast
// for bytes that are not text in that encoding.
ozu::types::string16_t TaskText(const std::string& word);

// Appends the working directory to directory: sOk, or getcwd's errno as a result code.
result_t GetCurrentDirectory(std::string& directory);

// Makes path absolute against the working directory and normalises it by its text alone: empty and "."
// components dropped, ".." removing the component before it (none above the root), no trailing "/".
// The file system is not asked whether the path exists, nor are links resolved. eInvalidPathName for
// an empty path, or the result of GetCurrentDirectory; path stays as it was on failure.
result_t GetAbsolutePath(std::string& path);

}  // namespace qel::control
