#pragma once

// The steps that the command parsers share: the word count check, option matching and the errors
// every parser raises in the same words. The run's thread.

#include <string>
#include <string_view>

#include "ozu/strings/string.h"

namespace qel::control {

// Throws InvalidSyntaxException "Incorrect number of arguments" unless least <= argc <= most.
void CheckWordCount(int argc, int least, int most);

// Whether word names option as an abbreviation: not longer than the option, which begins with it (the
// empty word abbreviates every option).
bool Abbreviates(std::string_view word, std::string_view option);

// InvalidSyntaxException "Unknown argument: '<word>'".
[[noreturn]] void ThrowUnknownArgument(const char* word);

// MissingRequiredParameter "Missing task ID or task name".
[[noreturn]] void ThrowMissingTask();

// A task id or name typed in the locale's encoding as the task manager takes it. Throws std::bad_cast
// for bytes that are not text in that encoding.
ozu::types::string16_t TaskText(const std::string& word);

}  // namespace qel::control
