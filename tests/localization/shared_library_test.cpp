// Links the shared library alone: every operation that programs call through it must be exported.

#include <gtest/gtest.h>

#include <string>

#include "localization/languages/languages.h"
#include "localization/translator.h"

namespace qel {
namespace {

// The serialized form carries the id and then the parameter, here 26 and "key", and must survive a
// round trip unchanged.
TEST(SharedLibrary, ExportsTheTranslator) {
    TrMessage message;
    ASSERT_TRUE(Deserialize("#<#26#@#key#>#", message));
    EXPECT_EQ(Serialize(message), "#<#26#@#key#>#");
    EXPECT_EQ(tr(message), "Unsupported setting 'key'");
    ozu::types::vector_t<TrMessage> list;
    list.push_back(message);
    list.push_back(message);
    EXPECT_EQ(tr(list), "Unsupported setting 'key'\nUnsupported setting 'key'");
    EXPECT_EQ(TranslationInnards::Tr(Msg::Yes, 0), "Yes");
    // This call passes no directory, and "C" is refused as a locale name. The next one has a valid
    // locale but no file to load.
    EXPECT_EQ(SetLocalization(nullptr, "C", Charset::Locale), static_cast<result_t>(0x80000046));
    EXPECT_EQ(SetLocalization(nullptr, "/nonexistent", "en_US", Charset::Locale),
              static_cast<result_t>(0x8000004B));
    // Both loads failed, so the language is still the initial one.
    EXPECT_EQ(GetLanguage(), "en");
}

// The language tools are called through the same library. Taiwan's locale also gives "zh-hans",
// while the territory is kept.
TEST(SharedLibrary, ExportsTheLanguageTools) {
    std::string language;
    std::string languageAndTerritory;
    EXPECT_EQ(tools::ParseLocale("zh_TW.UTF-8", language, languageAndTerritory), 0);
    EXPECT_EQ(language, "zh-hans");
    EXPECT_EQ(languageAndTerritory, "zh_TW");
    EXPECT_EQ(tools::ConvertToSupportedLang("ru"), "ru");
    EXPECT_EQ(tools::ConvertToSupportedLang("de"), "en");
}

}  // namespace
}  // namespace qel
