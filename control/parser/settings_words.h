#pragma once

// The words of the settings commands that show, change, export and import settings: a settings file,
// the JSON flag, key=value items and setting names, read as each family of commands takes them.
// Option words are matched with letter case. The run's thread.

#include <string>
#include <string_view>
#include <vector>

#include "qel_common/settings_tools/settings_change_list.h"

namespace qel::control {

// Whether a word is an option word: two characters or more, the first two "--".
bool IsOptionWord(std::string_view word);

// Appends the item of a key=value word (tools::SplitKeyValueOrThrow, which throws
// InvalidKeyValueException for a word without "=" or beginning with it).
void AppendKeyValue(const char* word, settings::SettingsChangeList& changes);

// What a command that shows or moves settings was given.
struct SettingsOutputWords {
    std::string file;
    bool json = false;
    std::vector<std::string> names;
};

// Reads argv[first] to argv[argc - 1]. A word that abbreviates "--file" while no file is given takes
// the next word as the file; then one that abbreviates "--json" sets the flag. With `names` only
// option words are options and every other word is a setting name; without, every word is taken as
// an option, so the empty word and "-" name the file and then the JSON flag. Throws
// InvalidSyntaxException "Missing required value for argument '--file'" and "Unknown argument".
SettingsOutputWords ReadSettingsOutputWords(int argc, const char* const* argv, int first, bool names);

// What a command that changes one settings record was given.
struct SettingsChangeWords {
    std::string file;
    bool json = false;
    bool acceptIxa = false;
    settings::SettingsChangeList changes;
};

// Reads every word: key=value items, "--file" (abbreviable, while no file is given) with its value,
// and "--json". The application settings take "--json" whole and "--accept-ixa" once; the container
// and network settings take "--json" abbreviated. Throws InvalidSyntaxException ("Missing required
// value", "Option '--accept-ixa' is already set", "Unknown argument") and InvalidKeyValueException.
SettingsChangeWords ReadSettingsChangeWords(int argc, const char* const* argv, bool application);

}  // namespace qel::control
