#pragma once

// Small helpers of the commands: the interface language to ask the service for display texts in, and
// the removal of internal ids from a settings tree before it is shown. Any thread; GetUiLanguage reads
// the process locale that start-up has set.

#include <string>

#include <boost/property_tree/ptree.hpp>

namespace qel::tools {

// A supported interface language code, from the first two characters of the LC_CTYPE locale name;
// "en" when the locale names no supported language.
std::string GetUiLanguage();
// The same for a locale name; null gives "en".
std::string UiLanguageOfLocale(const char* localeName);

// Removes every node keyed exactly "unique_id", with everything below it, at any depth; all other
// nodes keep their keys, values and order. Iterative, so deep trees do not grow the call stack.
void RemoveUniqueIdNodes(boost::property_tree::ptree& tree);

}  // namespace qel::tools
