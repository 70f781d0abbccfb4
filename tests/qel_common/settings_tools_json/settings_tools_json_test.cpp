/*
 * Checks how a JSON settings file becomes a change list: nested members turn into dotted names,
 * and simple values turn into text. The fixture writes each text into a temporary folder, loads it
 * through the service locator and reads the recorded error lines. Successful loads are compared as
 * ordered pairs. Failed loads must also leave the entries read before the failure and add a single
 * error trace.
 */
#include "qel_common/settings_tools_json/settings_tools_json.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/support/temp_folder.h"

namespace qel::tools::json {
namespace {

using qel::settings::SettingsChangeList;
using Pairs = qel::testing::ChangePairs;
using qel::testing::PairsOf;

// Settings files written into a folder of their own, and the traces of their loading.
class LoadChangeListJsonTest : public ::testing::Test {
protected:
    // With the default name, a later call in the same test writes over the earlier file, which
    // suits a loop that loads each text at once. Tests that need several files together pass their
    // own names.
    qel::NativePath Write(const std::string& text, const std::string& name = "settings.json") {
        return qel::NativePath(m_folder.Write(name, text).c_str());
    }

    result_t Load(const qel::NativePath& path, SettingsChangeList& list) {
        return LoadChangeListJson(m_services.Locator(), path, list);
    }

    // The error lines traced since the test began.
    std::vector<std::string> Errors() {
        // The tracer keeps its lines for the whole test, so a loop has to compare the count before
        // and after a load.
        std::vector<std::string> errors;
        for (const auto& line : m_services.Tracer().Lines()) {
            if (line.level == ozu::eTraceError) {
                errors.push_back(line.text);
            }
        }
        return errors;
    }

    qel::testing::SettingsServices m_services;
    vorn_test::TempFolder m_folder;
};

TEST_F(LoadChangeListJsonTest, FlattensMembersIntoDottedNamesInByteOrder) {
    struct Case {
        const char* text;
        Pairs changes;
    };
    // Members are ordered by the bytes of their original names, so "B" comes before "a". A name
    // made only of digits becomes an item name after sorting: "007", "05x", "5" give item_0007,
    // 05x, item_0005. A bare value at the top has no name and yields nothing. The "nodisplay_"
    // prefix hides a simple value but not the members of a section. Fractions are written so that
    // they read back exactly, hence 0.10000000000000001, and a null character ends a name or value
    // early.
    const Case cases[] = {
        {R"({
              "UseScanArea": true,
              "ScanScope": [ { "Path": "/", "ScanArchived": 0, "AreaMask": [ "*" ] } ],
              "ExcludeMasks": null
            })",
         {{"ScanScope.item_0000.AreaMask.item_0000", "*"},
          {"ScanScope.item_0000.Path", "/"},
          {"ScanScope.item_0000.ScanArchived", "0"},
          {"UseScanArea", "true"}}},
        {R"("text")", {}},
        {"12", {}},
        {"true", {}},
        {"null", {}},
        {"[1, 2]", {{"item_0000", "1"}, {"item_0001", "2"}}},
        {R"({"5": 1, "05x": 2, "007": 3})", {{"item_0007", "3"}, {"05x", "2"}, {"item_0005", "1"}}},
        {R"({"A": {"": {"b": 1}}})", {{"A..b", "1"}}},
        {R"({"b": 1, "B": 2, "a": 3})", {{"B", "2"}, {"a", "3"}, {"b", "1"}}},
        // Empty lists and sections are skipped like nulls, so files written with them read back.
        {R"({"a": [], "b": {}, "c": null, "d": [[], {}], "e": 1})", {{"e", "1"}}},
        {R"({"nodisplay_X": 1, "nodisplay_Y": {"c": 2}, "unique_id": 7})",
         {{"nodisplay_Y.c", "2"}, {"unique_id", "7"}}},
        {R"({"t": true, "f": false, "r": 1.5, "w": 2.0, "e": 1e3, "p": 0.1, "n": -3,
             "u": 18446744073709551615, "s": "Yes"})",
         {{"e", "1000.0"},
          {"f", "false"},
          {"n", "-3"},
          {"p", "0.10000000000000001"},
          {"r", "1.5"},
          {"s", "Yes"},
          {"t", "true"},
          {"u", "18446744073709551615"},
          {"w", "2.0"}}},
        {"// comments are allowed\n{\"a\": /* here too */ 1}", {{"a", "1"}}},
        {R"({"v": "a\u0000b", "k\u0000x": 1})", {{"k", "1"}, {"v", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SettingsChangeList list;
        ASSERT_EQ(Load(Write(c.text), list), ozu::sOk);
        EXPECT_TRUE(list.replace);
        EXPECT_EQ(PairsOf(list), c.changes);
    }
    // Nulls, empty lists and hidden values are skipped without an error line.
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(LoadChangeListJsonTest, NumbersArrayItemsPastTenThousand) {
    std::string text = "[0";
    // With the leading 0 this makes 10001 elements, the last of them numbered 10000.
    for (int i = 1; i <= 10000; ++i) {
        text += "," + std::to_string(i);
    }
    SettingsChangeList list;
    ASSERT_EQ(Load(Write(text + "]"), list), ozu::sOk);
    ASSERT_EQ(list.changes.size(), 10001u);
    EXPECT_EQ(list.changes[9999].name.view(), "item_9999");
    // Array elements keep their own order. Sorted by bytes, "item_10000" would come before
    // "item_9999".
    EXPECT_EQ(list.changes.back().name.view(), "item_10000");
    EXPECT_EQ(list.changes.back().value.view(), "10000");
}

TEST_F(LoadChangeListJsonTest, AppendsToWhatTheListHolds) {
    SettingsChangeList list;
    ASSERT_EQ(Load(Write(R"({"b": 1})", "first.json"), list), ozu::sOk);
    ASSERT_EQ(Load(Write(R"({"a": 2})", "second.json"), list), ozu::sOk);
    // Sorting applies within one file, so "a" from the second file stays behind "b" from the
    // first.
    EXPECT_EQ(PairsOf(list), (Pairs{{"b", "1"}, {"a", "2"}}));
}

TEST_F(LoadChangeListJsonTest, FailuresAreTracedAndKeepWhatWasReadBefore) {
    const std::string missing = (m_folder / "missing.json").string();
    struct Case {
        qel::NativePath path;
        std::string error;
        Pairs kept;
    };
    // A missing file, an empty one and one that is not JSON share one message. The last file
    // parses, but 99999999999 is too large for an int, so converting that name throws and the
    // library's text "stoi" ends the message. By then "a" has been added, as it sorts before "b".
    const Case cases[] = {
        {qel::NativePath(missing.c_str()), "Invalid json file " + missing, {}},
        {Write("", "empty.json"), "Invalid json file " + (m_folder / "empty.json").string(), {}},
        {Write("[General]\nTraceLevel=Detailed\n", "settings.ini"),
         "Invalid json file " + (m_folder / "settings.ini").string(),
         {}},
        {Write(R"({"a": 1, "b": {"99999999999": 2}})", "big.json"),
         "Cannot read settings from file " + (m_folder / "big.json").string() + ": stoi",
         {{"a", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const size_t traced = Errors().size();
        SettingsChangeList list;
        EXPECT_EQ(Load(c.path, list), ozu::eFail);
        // The replace mode is set even when loading fails, so it does not show that a list is
        // complete.
        EXPECT_TRUE(list.replace);
        EXPECT_EQ(PairsOf(list), c.kept);
        const std::vector<std::string> errors = Errors();
        ASSERT_EQ(errors.size(), traced + 1);
        EXPECT_EQ(errors.back(), c.error);
    }
}

}  // namespace
}  // namespace qel::tools::json
