#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "localization/translator.h"

namespace qel {
namespace {

struct CatalogueCase {
    unsigned id;
    std::string text;
};

void PrintTo(const CatalogueCase& c, std::ostream* out) {
    *out << "id " << c.id;
}

class BuiltinText : public testing::TestWithParam<CatalogueCase> {};

TEST_P(BuiltinText, IsStoredExactly) {
    EXPECT_EQ(TranslationInnards::Tr(static_cast<Msg>(GetParam().id), 0), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, BuiltinText,
    testing::Values(CatalogueCase{1, "The cryptossl module has been updated. Restart the application."},
                    CatalogueCase{832, "Please run script '%1$s' for application configuration"},
                    CatalogueCase{9, "Name:         "},  // trailing blanks pad the listing column
                    CatalogueCase{581, ""}, CatalogueCase{3, "response timeout"},
                    CatalogueCase{175, "response timeout"},
                    CatalogueCase{18, "Application update installation failed"},
                    CatalogueCase{88, "Application update installation failed"},
                    CatalogueCase{144, "Application update installation failed"},
                    CatalogueCase{14, "Application error '%1$s' code 0x%2$x"},
                    CatalogueCase{62, "%1$s%% of Storage is filled"},
                    CatalogueCase{250, "File argument for '%1$s' option is mandatory"},
                    CatalogueCase{575,
                                  " -W                                   enable event output\n"
                                  "                                      --query <filter>  event filter\n"},
                    CatalogueCase{0, kUnknownMessageText}, CatalogueCase{4, kUnknownMessageText},
                    CatalogueCase{833, kUnknownMessageText}, CatalogueCase{0xFFFFFFFF, kUnknownMessageText}));

TEST(Catalogue, EveryFormIndexGivesTheOnlyForm) {
    for (unsigned form : {0u, 1u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(TranslationInnards::Tr(Msg::DeviceName, form), "Name:         ") << form;
}

TEST(Catalogue, HoldsEveryRowOnceFromOneToEightHundredThirtyTwo) {
    unsigned found = 0;
    for (unsigned id = 0; id <= 2000; ++id) {
        if (TranslationInnards::Tr(static_cast<Msg>(id), 0) != kUnknownMessageText) {
            EXPECT_GE(id, 1u);
            EXPECT_LE(id, 832u);
            ++found;
        }
    }
    EXPECT_EQ(found, 675u);
}

TEST(Catalogue, SupportAddressesAreOneWebAddress) {
    const std::string download = TranslationInnards::Tr(Msg::QelPluginDownloadUrl, 0);
    EXPECT_EQ(download.rfind("https://", 0), 0u);
    EXPECT_EQ(TranslationInnards::Tr(Msg::QelInfoUrl, 0), download);
}

TEST(Catalogue, LanguageIsEnglishBeforeAnyLoad) {
    EXPECT_EQ(GetLanguage(), "en");
}

}  // namespace
}  // namespace qel
