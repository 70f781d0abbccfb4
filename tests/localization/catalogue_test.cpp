#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "localization/builtin_catalogue.h"
#include "localization/translator.h"

namespace qel {
namespace {

// A row of the source table, its text with "\n" read as a line feed. Read here on its own, not
// through the generator, so that a generator that drops, adds or changes a row is caught.
struct SourceRow {
    std::uint32_t id;
    std::string key;
    std::string text;
};

std::vector<SourceRow> ReadSourceTable() {
    std::ifstream in(LOCALIZATION_MESSAGES);
    EXPECT_TRUE(in) << LOCALIZATION_MESSAGES;
    static const std::regex kRow(R"re(^([0-9]+) ([A-Za-z][A-Za-z0-9_]*) "(.*)"$)re");
    std::vector<SourceRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::smatch match;
        if (!std::regex_match(line, match, kRow)) {
            ADD_FAILURE() << "not a row: " << line;
            continue;
        }
        std::string text = match[3].str();
        for (std::size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
            text.replace(at, 2, "\n");
        rows.push_back({static_cast<std::uint32_t>(std::stoul(match[1].str())), match[2].str(), text});
    }
    return rows;
}

TEST(Catalogue, HoldsEveryRowOfItsSourceTableAndNoOther) {
    const std::vector<SourceRow> table = ReadSourceTable();
    ASSERT_FALSE(table.empty());
    std::map<std::uint32_t, const SourceRow*> byId;
    for (const SourceRow& row : table)
        EXPECT_TRUE(byId.emplace(row.id, &row).second) << "id " << row.id << " twice in the table";

    for (const SourceRow& row : table)
        EXPECT_EQ(TranslationInnards::Tr(static_cast<Msg>(row.id), 0), row.text) << "id " << row.id;

    // The rows the catalogue is built from, keys included, are the table's and no more.
    const auto built = TranslationInnards::BuiltinRows();
    EXPECT_EQ(built.size(), table.size());
    for (const TranslationInnards::BuiltinRow& row : built) {
        const auto found = byId.find(static_cast<std::uint32_t>(row.id));
        if (found == byId.end()) {
            ADD_FAILURE() << "id " << static_cast<std::uint32_t>(row.id) << " is not in the table";
            continue;
        }
        EXPECT_EQ(row.key, found->second->key) << "id " << found->first;
        EXPECT_EQ(row.text, found->second->text) << "id " << found->first;
    }

    // Every id the table lacks, below its last and a little beyond, and the extremes, is unknown.
    const std::uint32_t last = table.back().id;
    std::vector<std::uint32_t> absent = {0xFFFFFFFFu};
    for (std::uint32_t id = 0; id <= last + 1000; ++id)
        if (!byId.contains(id))
            absent.push_back(id);
    for (std::uint32_t id : absent)
        EXPECT_EQ(TranslationInnards::Tr(static_cast<Msg>(id), 0), kUnknownMessageText) << "id " << id;
}

// What the table's notation means, spelled out: trailing blanks, an empty text, a line feed, a
// percent sign, one text under several ids.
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
                                  "                                      --query <filter>  event filter\n"}));

TEST(Catalogue, EveryFormIndexGivesTheOnlyForm) {
    for (unsigned form : {0u, 1u, 5u, 0xFFFFFFFFu})
        EXPECT_EQ(TranslationInnards::Tr(Msg::DeviceName, form), "Name:         ") << form;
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
