/*
 * Turns a locale name into language codes and falls back to a default for a language outside the
 * supported set. The set is parsed once from a constant list, and ConvertToSupportedLang looks
 * codes up in it; ParseLocale does not consult it, so it also accepts unsupported languages.
 */
#include "localization/languages/languages.h"

#include <locale>
#include <string_view>

namespace qel::tools {
namespace {

constexpr std::string_view kSupportedLanguages = "En;Ru";
constexpr std::string_view kDefaultLanguage = "en";

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

const std::set<std::string>& GetSupportedUiLanguages() {
    static const std::set<std::string> languages = [] {
        std::set<std::string> result;
        const std::locale locale;
        std::string_view rest = kSupportedLanguages;
        for (;;) {
            const auto separator = rest.find(';');
            // For the last piece the separator is npos, so substr takes all that remains.
            std::string piece(rest.substr(0, separator));
            for (char& c : piece)
                c = std::tolower(c, locale);
            result.insert(std::move(piece));
            if (separator == std::string_view::npos)
                break;
            rest.remove_prefix(separator + 1);
        }
        return result;
    }();
    return languages;
}

result_t ParseLocale(const char* locale, std::string& language, std::string& languageAndCountry) {
    const char* at = locale;
    // Language: lower-case letters up to the first "_" that follows at least one character.
    for (;; ++at) {
        if (*at == '_' && at != locale)
            break;
        // The terminating zero fails this test too, so "ru" without a country is refused and the
        // scan cannot run past the end.
        if (!IsLower(*at) && *at != '_')
            return ozu::eInvalidArgument;
    }
    language.assign(locale, at);
    // Country: upper-case letters; anything else but a lower-case letter or "_" ends the name.
    for (++at; IsUpper(*at); ++at) {
    }
    // "ru_RU.UTF-8" stops at the dot and passes, while "ru_RUs" is refused with the language
    // already assigned.
    if (IsLower(*at) || *at == '_')
        return ozu::eInvalidArgument;
    languageAndCountry.assign(locale, at);
    // Only the language code changes: "zh_CN" still comes back whole in languageAndCountry.
    if (language == "zh")
        language = "zh-hans";
    return ozu::sOk;
}

std::string ConvertToSupportedLang(const std::string& language) {
    const auto& supported = GetSupportedUiLanguages();
    return supported.contains(language) ? language : std::string(kDefaultLanguage);
}

}  // namespace qel::tools
