/*
 * Runs small text helpers through tables: splitting "key=value", taking the value after a
 * command-line option and cutting a dotted name to its last part. A failed split or lookup leaves
 * the caller's strings as they were, but the lookup moves its index even when it fails.
 */
#include "qel_common/tools/key_value/key_value.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel::tools {
namespace {

struct SplitCase {
    std::string text;
    bool splits;
    std::string key;
    std::string value;
};

// The sign's place is judged before trimming: "=value" has it at index 0 and is refused, while "
// =x" has it at index 1 and gives an empty key. In "key = = " the first sign splits and the rest,
// " = ", trims to "=".
TEST(SplitKeyValueTest, SplitsAtTheFirstEqualsSignAndTrims) {
    const SplitCase cases[] = {
        {"a=b", true, "a", "b"},
        {"a=b=c", true, "a", "b=c"},
        {"  Key \t=  some value \r", true, "Key", "some value"},
        {"key=", true, "key", ""},
        {" =x", true, "", "x"},
        {"key = = ", true, "key", "="},
        {"=value", false, "", ""},
        {"no equals sign", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        // Old contents make a write on the failure path visible.
        std::string key = "old key";
        std::string value = "old value";
        EXPECT_EQ(SplitKeyValue(c.text, key, value), c.splits) << c.text;
        EXPECT_EQ(key, c.splits ? c.key : "old key") << c.text;
        EXPECT_EQ(value, c.splits ? c.value : "old value") << c.text;
    }
}

TEST(SplitKeyValueTest, OrThrowCarriesTheUntrimmedText) {
    std::string key;
    std::string value;
    try {
        SplitKeyValueOrThrow("  no equals ", key, value);
        FAIL() << "no exception";
    } catch (const InvalidKeyValueException& e) {
        EXPECT_STREQ(e.what(), "  no equals ");
    }
    EXPECT_THROW(SplitKeyValueOrThrow("=x", key, value), InvalidKeyValueException);
    SplitKeyValueOrThrow(" a = b ", key, value);
    EXPECT_EQ(key, "a");
    EXPECT_EQ(value, "b");
}

struct CommandLineCase {
    std::vector<const char*> args;
    int index;
    bool found;
    int indexAfter;
    std::string value;
};

// Only a leading "--" marks an option, so "-" and "-W" are taken as values. An index past the end,
// 3 with one argument, still moves to 4 and reads nothing.
TEST(NextCommandLineValueTest, TakesTheNextArgumentUnlessItIsAnOption) {
    const CommandLineCase cases[] = {
        {{"tool", "--task", "scan"}, 1, true, 2, "scan"},
        {{"tool", "--task"}, 1, false, 2, "untouched"},
        {{"tool", "--task", "--wait"}, 1, false, 2, "untouched"},
        {{"tool", "--file", "-"}, 1, true, 2, "-"},
        {{"tool", "--file", "-W"}, 1, true, 2, "-W"},
        {{"tool", "--file", ""}, 1, true, 2, ""},
        {{"tool"}, 3, false, 4, "untouched"},
    };
    for (const auto& c : cases) {
        int index = c.index;
        std::string value = "untouched";
        EXPECT_EQ(NextCommandLineValue(static_cast<int>(c.args.size()), c.args.data(), index, value), c.found)
            << c.args.back();
        EXPECT_EQ(index, c.indexAfter) << c.args.back();
        EXPECT_EQ(value, c.value) << c.args.back();
    }
}

// Without a dot the whole name comes back; a dot at the end gives an empty text.
TEST(LastNameComponentTest, TakesTheTextAfterTheLastDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"Scan.Actions.First", "First"}, {"NoDot", "NoDot"}, {"Ends.With.", ""},
        {".Leading", "Leading"},         {"", ""},
    };
    for (const auto& [name, last] : cases) {
        EXPECT_EQ(LastNameComponent(name), last) << name;
    }
}

}  // namespace
}  // namespace qel::tools
