/*
 * Checks how settings text is cut into entries and how the keys of these entries become event
 * field names. IterateSettingsString walks the text line by line and hands each key and value to a
 * callback, with the section in brackets put before the key. CollectSettingsFieldNames serves as
 * such a callback and gathers the numbers of the known fields into a set.
 */
#include "product_bl/event_storer/settings_columns.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "qel_common/types/enums.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// For texts that are accepted: a throw would leave this function and lose the entries gathered so
// far.
Entries Iterate(const std::string& text) {
    Entries entries;
    qel::IterateSettingsString(
        text, [&](const std::string& key, const std::string& value) { entries.emplace_back(key, value); });
    return entries;
}

TEST(IterateSettingsStringTest, ReportsEntriesInTextOrder) {
    struct Case {
        const char* text;
        Entries entries;
    };
    // A line without a key before '=' continues the value above it, so "key=" then "=x" gives
    // "\n=x". Blank lines survive inside a value but not at its end. The first '=' splits, hence
    // "k=v=w" gives "v=w". A header is a whole line in brackets with something inside and no
    // further bracket: "[]", "[b[c]" and "[d]]" therefore continue the value of a, while "[ e ]"
    // opens a section.
    const Case cases[] = {
        {"", {}},
        {"\n  \n\t\n", {}},
        {"TaskName=Scan_My_Computer", {{"TaskName", "Scan_My_Computer"}}},
        {" a = 1 \nb=2\n", {{"a", "1"}, {"b", "2"}}},
        {"[Scan]\nTaskName=x", {{"[Scan].TaskName", "x"}}},
        {"a=1\n[Scan]  \nDepth=3\n[Other]\nx=y", {{"a", "1"}, {"[Scan].Depth", "3"}, {"[Other].x", "y"}}},
        {"Information=a\nb", {{"Information", "a\nb"}}},
        {"Information=a\n\nb", {{"Information", "a\n\nb"}}},
        {"key=\n=x", {{"key", "\n=x"}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"a=1\n[Scan] x", {{"a", "1\n[Scan] x"}}},
        {"a=1\n[]\n[b[c]\n[d]]\n[ e ]\t\nf=2", {{"a", "1\n[]\n[b[c]\n[d]]"}, {"[ e ].f", "2"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Iterate(c.text), c.entries) << c.text;
    }
}

TEST(IterateSettingsStringTest, LineWithoutEntryToContinueThrowsAfterTheEntriesBeforeIt) {
    struct Case {
        const char* text;
        const char* message;
        Entries before;
    };
    // A header ends the entry before it, so in the last case "not an entry" has nothing to
    // continue, even though a=1 came earlier. That entry is still reported, and b=2 after the bad
    // line is not.
    const Case cases[] = {
        {"garbage", "Unexpected string 'garbage' in settings", {}},
        {"=x", "Unexpected string '=x' in settings", {}},
        {"[Scan] x", "Unexpected string '[Scan] x' in settings", {}},
        {"a=1\n[Scan]\nnot an entry\nb=2", "Unexpected string 'not an entry' in settings", {{"a", "1"}}},
    };
    for (const Case& c : cases) {
        // Declared outside the try, so what was reported before the throw can still be compared.
        Entries entries;
        try {
            qel::IterateSettingsString(c.text, [&](const std::string& key, const std::string& value) {
                entries.emplace_back(key, value);
            });
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        EXPECT_EQ(entries, c.before) << c.text;
    }
}

TEST(CollectSettingsFieldNamesTest, CollectsOnlyKeysThatNameAField) {
    std::set<std::uint32_t> names;
    // "tasktype" counts despite its case, and UnknownKey is passed over without an error. TaskName
    // names a field, but inside the section its key is "[Scan].TaskName", which does not.
    qel::IterateSettingsString("tasktype=1\nUnknownKey=3\nFileName=a\n[Scan]\nTaskName=x",
                               [&](const std::string& key, const std::string& value) {
                                   qel::CollectSettingsFieldNames(names, key, value);
                               });
    EXPECT_EQ(names, (std::set<std::uint32_t>{qel::types::AdditionalName::TaskType,
                                              qel::types::AdditionalName::FileName}));
}

}  // namespace
