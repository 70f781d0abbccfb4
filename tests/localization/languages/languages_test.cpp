/*
 * Pins down how a locale name becomes a language: ParseLocale splits the name,
 * ConvertToSupportedLang narrows the result to a UI language, and the last test chains the two.
 * The outputs matter even when parsing fails, because the chain goes on with whatever was left in
 * them.
 */
#include "localization/languages/languages.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qel::tools {
namespace {

// A lower-case territory fails after the language was stored, so "ru_ru" leaves "ru" behind. "zh"
// becomes "zh-hans" only on success: "zh_cn" fails and leaves plain "zh".
TEST(LanguagesTest, ParseLocaleSplitsLanguageAndCountry) {
    const struct {
        const char* locale;
        result_t result;
        std::string language;
        std::string languageAndCountry;
    } cases[] = {
        {"ru_RU.UTF-8", ozu::sOk, "ru", "ru_RU"},
        {"en_US", ozu::sOk, "en", "en_US"},
        {"ru_RU.KOI8-R", ozu::sOk, "ru", "ru_RU"},
        {"de_DE@euro", ozu::sOk, "de", "de_DE"},
        {"ru_", ozu::sOk, "ru", "ru_"},
        {"ru_.UTF-8", ozu::sOk, "ru", "ru_"},
        {"zh_CN.UTF-8", ozu::sOk, "zh-hans", "zh_CN"},
        {"zh_TW", ozu::sOk, "zh-hans", "zh_TW"},
        {"zhx_CN", ozu::sOk, "zhx", "zhx_CN"},
        {"_ru_RU", ozu::sOk, "_ru", "_ru_RU"},
        {"C", ozu::eInvalidArgument, "", ""},
        {"POSIX", ozu::eInvalidArgument, "", ""},
        {"", ozu::eInvalidArgument, "", ""},
        {"ru", ozu::eInvalidArgument, "", ""},
        {"Ru_RU", ozu::eInvalidArgument, "", ""},
        {"ru.UTF-8", ozu::eInvalidArgument, "", ""},
        {"ru_ru", ozu::eInvalidArgument, "ru", ""},
        {"ru_RU_X", ozu::eInvalidArgument, "ru", ""},
        {"zh_cn", ozu::eInvalidArgument, "zh", ""},
    };
    // Both strings are new in each pass; otherwise a failing case that expects "" could see the
    // previous case's output.
    for (const auto& c : cases) {
        std::string language;
        std::string languageAndCountry;
        EXPECT_EQ(ParseLocale(c.locale, language, languageAndCountry), c.result) << c.locale;
        EXPECT_EQ(language, c.language) << c.locale;
        EXPECT_EQ(languageAndCountry, c.languageAndCountry) << c.locale;
    }
}

// The comparison is exact: a different letter case or a trailing blank is enough to fall back to
// "en".
TEST(LanguagesTest, ConvertToSupportedLangFallsBackToEnglish) {
    const struct {
        std::string language;
        std::string expected;
    } cases[] = {
        {"ru", "ru"},      {"en", "en"}, {"RU", "en"},  {"En", "en"}, {"de", "en"},
        {"zh-hans", "en"}, {"", "en"},   {"ru ", "en"}, {"r", "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertToSupportedLang(c.language), c.expected) << c.language;
}

TEST(LanguagesTest, SupportedUiLanguagesAreEnglishAndRussian) {
    EXPECT_EQ(GetSupportedUiLanguages(), (std::set<std::string>{"en", "ru"}));
}

TEST(LanguagesTest, ConfiguredLocaleYieldsTheStartupLanguage) {
    // Start-up converts whatever ParseLocale left in `language`, also after a failure.
    const struct {
        const char* locale;
        std::string expected;
    } cases[] = {{"ru_RU.UTF-8", "ru"}, {"ru_ru", "ru"}, {"ru", "en"}, {"zh_CN", "en"}, {"C", "en"}};
    // The result is ignored on purpose. "ru_ru" fails but leaves "ru", while "ru" fails with
    // nothing stored and so ends as "en".
    for (const auto& c : cases) {
        std::string language;
        std::string languageAndCountry;
        ParseLocale(c.locale, language, languageAndCountry);
        EXPECT_EQ(ConvertToSupportedLang(language), c.expected) << c.locale;
    }
}

}  // namespace
}  // namespace qel::tools
