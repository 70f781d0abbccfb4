/*
 * Exercises two unrelated helpers: one strips "unique_id" nodes from a property tree, the other
 * picks the UI language from a locale name. Tree cases start as JSON text, are parsed, edited in
 * place and compared as JSON text again. Locale cases go straight from a table to the expected
 * code, and the last test sets the process locale itself before it reads the language.
 */
#include "control/ui_tools/ui_tools.h"

#include <gtest/gtest.h>

#include <clocale>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>

namespace {

using boost::property_tree::ptree;

// The parser keeps repeated keys as separate children, which the "Several" case needs to have two
// "unique_id" nodes in one object.
ptree FromJson(const std::string& json) {
    std::istringstream in(json);
    ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

std::string ToJson(const ptree& tree) {
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, false);
    return out.str();
}

struct TreeCase {
    const char* name;
    const char* input;
    const char* output;
};

class RemoveUniqueIdTest : public ::testing::TestWithParam<TreeCase> {};

// Matching is by exact key, so "unique_id2", "Unique_id" and the value "unique_id" must survive.
TEST_P(RemoveUniqueIdTest, RemovesEveryUniqueIdNodeAndKeepsTheRest) {
    ptree tree = FromJson(GetParam().input);
    qel::tools::RemoveUniqueIdNodes(tree);
    // The expected text takes the same parse and write path, so spacing cannot cause a mismatch.
    EXPECT_EQ(ToJson(tree), ToJson(FromJson(GetParam().output)));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, RemoveUniqueIdTest,
    ::testing::Values(
        TreeCase{"Subtree", R"({"a":"1","unique_id":{"x":{"y":"2"}},"b":"3"})", R"({"a":"1","b":"3"})"},
        TreeCase{"Deep", R"({"s":{"list":[{"unique_id":"7","v":"1"},{"v":"2"}]}})",
                 R"({"s":{"list":[{"v":"1"},{"v":"2"}]}})"},
        TreeCase{"LookAlikes", R"({"unique_id2":"1","Unique_id":"2","unique":"3","k":"unique_id"})",
                 R"({"unique_id2":"1","Unique_id":"2","unique":"3","k":"unique_id"})"},
        TreeCase{"Several", R"({"n":{"unique_id":"1","a":"x","unique_id":"2"}})", R"({"n":{"a":"x"}})"},
        TreeCase{"Empty", R"({})", R"({})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoveUniqueIdDepthTest, ReachesNodesFarDown) {
    ptree root;
    ptree* node = &root;
    // add_child returns a reference to the new child, so `node` ends at the bottom of 5000 nested
    // levels.
    for (int i = 0; i < 5000; ++i) {
        node = &node->add_child("n", ptree());
    }
    node->put("unique_id", "1");
    node->put("kept", "2");
    qel::tools::RemoveUniqueIdNodes(root);
    // `node` is still usable here only because the "n" chain is edited in place and never rebuilt.
    EXPECT_FALSE(node->get_child_optional("unique_id"));
    EXPECT_EQ(node->get<std::string>("kept"), "2");
}

struct LocaleCase {
    const char* locale;
    const char* language;
};

class UiLanguageTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(UiLanguageTest, TakesTheSupportedLanguageOfTheLocaleName) {
    EXPECT_EQ(qel::tools::UiLanguageOfLocale(GetParam().locale), GetParam().language);
}

INSTANTIATE_TEST_SUITE_P(Locales, UiLanguageTest,
                         ::testing::Values(LocaleCase{nullptr, "en"}, LocaleCase{"C", "en"},
                                           LocaleCase{"POSIX", "en"}, LocaleCase{"en_US.UTF-8", "en"},
                                           LocaleCase{"ru_RU.UTF-8", "ru"}, LocaleCase{"ru", "ru"},
                                           LocaleCase{"de_DE.UTF-8", "en"}, LocaleCase{"RU_ru", "en"},
                                           LocaleCase{"r", "en"}, LocaleCase{"", "en"}));

TEST(UiLanguageProcessTest, ReadsTheProcessLocale) {
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(qel::tools::GetUiLanguage(), "en");
}

}  // namespace
