/*
 * Sorts the words of the settings commands into a file, flags, setting names and key=value items
 * in one pass from left to right. Both readers test each word against a fixed chain of conditions,
 * and the first that fits takes it. An option with a value moves the loop index onto that value,
 * so the next round starts after it. A word that fits nothing ends the walk with an exception, and
 * the partly filled result is dropped.
 */
#include "control/parser/settings_words.h"

#include "control/parser/parser_tools.h"
#include "qel_common/tools/key_value/key_value.h"

namespace qel::control {

bool IsOptionWord(std::string_view word) {
    return word.starts_with("--");
}

void AppendKeyValue(const char* word, settings::SettingsChangeList& changes) {
    std::string key;
    std::string value;
    tools::SplitKeyValueOrThrow(word, key, value);
    changes.changes.push_back(
        {ozu::types::string8_t(key.data(), key.size()), ozu::types::string8_t(value.data(), value.size())});
}

SettingsOutputWords ReadSettingsOutputWords(int argc, const char* const* argv, int first, bool names) {
    SettingsOutputWords words;
    for (int i = first; i < argc; ++i) {
        const std::string_view word = argv[i];
        // Order matters for short words: in "-- a --" the first "--" takes "a" as the file, and
        // the second, with a file now held, sets the JSON flag.
        if (names && !IsOptionWord(word)) {
            words.names.emplace_back(word);
        } else if (words.file.empty() && Abbreviates(word, "--file")) {
            words.file = TakeOptionValue(argc, argv, i, "--file");
        } else if (Abbreviates(word, "--json")) {
            words.json = true;
        } else {
            ThrowUnknownArgument(argv[i]);
        }
    }
    return words;
}

SettingsChangeWords ReadSettingsChangeWords(int argc, const char* const* argv, bool application) {
    SettingsChangeWords words;
    for (int i = 0; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (!IsOptionWord(word)) {
            AppendKeyValue(argv[i], words.changes);
        } else if (words.file.empty() && Abbreviates(word, "--file")) {
            // The next word is used up as the file even when it looks like an item, so "--file
            // a=b" adds no change.
            words.file = TakeOptionValue(argc, argv, i, "--file");
        } else if (application && word == "--accept-ixa") {
            if (words.acceptIxa) {
                ThrowOptionAlreadySet("--accept-ixa");
            }
            words.acceptIxa = true;
        } else if (application ? word == "--json" : Abbreviates(word, "--json")) {
            // Repeating the JSON flag is harmless, unlike "--accept-ixa", which may be given once.
            words.json = true;
        } else {
            ThrowUnknownArgument(argv[i]);
        }
    }
    return words;
}

}  // namespace qel::control
