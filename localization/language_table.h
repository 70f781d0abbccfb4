#pragma once
// The interface languages that a resource file can be loaded for, with their plural rules.
// Built once, never changed: any thread.

#include <string>

namespace qel {

struct LanguageInfo {
    unsigned pluralFormsAmount;              // at least 1
    unsigned (*selectPluralForm)(unsigned);  // form index for a count
};

class LocalizationHelper {
public:
    // The language's row, or null for a language code without one (codes are lower case).
    static const LanguageInfo* Find(const std::string& language) noexcept;
};

}  // namespace qel
