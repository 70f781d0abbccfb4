/*
 * Checks the writer that turns a property tree into lines of sections and key=value pairs,
 * comparing its output character by character. Tree builds the input from nested braces, and Text
 * runs the stream writer into a string. The example tree and its expected text serve the stream
 * tests and the file tests alike, so a change to one has to be carried into the other. The file
 * tests add what only a file can show: replacing old content, creating an empty file and reporting
 * failures as exceptions.
 */
#include "qel_common/settings_tools/key_value_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>

#include "tests/support/temp_folder.h"

namespace qel::tools {
namespace {

using boost::property_tree::ptree;

// A tree of leaves and containers in the given order; an entry with children is a container.
struct Entry {
    std::string key;
    std::string data;
    // The list refers to its elements without owning them, and they live only as long as the
    // braces they come from. Use an Entry within the Tree call that spells it out, as Tree copies
    // everything into the ptree, and do not store one.
    std::initializer_list<Entry> children;
};

// Calls itself for the children of each entry; a leaf has an empty list, which ends the recursion.
// The root itself gets no data.
ptree Tree(std::initializer_list<Entry> entries) {
    ptree tree;
    for (const Entry& entry : entries) {
        ptree child = Tree(entry.children);
        child.data() = entry.data;
        // push_back keeps the order, allows equal keys and takes the key as it stands. put would
        // read dots as a path and overwrite an earlier equal key, which the "same keys" case
        // relies on not happening.
        tree.push_back({entry.key, std::move(child)});
    }
    return tree;
}

std::string Text(const ptree& tree) {
    std::ostringstream stream;
    WriteKeyValueText(stream, tree);
    return stream.str();
}

ptree Example() {
    return Tree(
        {{"General",
          "",
          {{"Limit", "+0042", {}},
           {"ExcludeMasks", "", {{"item_0000", "*.log", {}}, {"item_0001", "*.tmp", {}}}},
           {"Comment", "nightly run", {}}}},
         {"ScanScope",
          "",
          {{"item_0000",
            "",
            {{"unique_id", "5", {}}, {"Path", "/home", {}}, {"AreaMask", "", {{"item_0000", "*", {}}}}}}}}});
}

// The text for Example(): +0042 is normalized to 42, the mask lists stay inline with dotted keys,
// unique_id is left out, and ScanScope gets no header of its own, only its item does.
constexpr char kExampleText[] =
    "[General]\n"
    "Limit=42\n"
    "ExcludeMasks.item_0000=*.log\n"
    "ExcludeMasks.item_0001=*.tmp\n"
    "Comment=nightly run\n"
    "[ScanScope.item_0000]\n"
    "Path=/home\n"
    "AreaMask.item_0000=*\n";

TEST(WriteKeyValueTextTest, WritesSectionsInlineListsAndLeaves) {
    EXPECT_EQ(Text(Example()), kExampleText);
}

TEST(WriteKeyValueTextTest, RendersNumbersAndPlacesLines) {
    struct Case {
        const char* what;
        ptree tree;
        const char* text;
    };
    // Numbers are expected as unsigned 32-bit values: -1 wraps to 4294967295, while 4294967296 no
    // longer fits and stays text. ScanPriority turns 3 into High and prints nothing for 9. Only
    // the first colon of a section key becomes a dot. A section such as A gets its header even
    // without leaves, unlike CustomSources and ExcludedFromScanScope.
    const Case cases[] = {
        {"no children", Tree({}), ""},
        {"root key and data",
         [] {
             // Tree cannot set data on the root, so this case adds it by hand; the expected text
             // shows that it is not written.
             ptree tree = Tree({{"A", "1", {}}});
             tree.data() = "root data";
             return tree;
         }(),
         "A=1\n"},
        {"identity", Tree({{"unique_id", "5", {}}, {"unique_idx", "6", {}}, {"Unique_id", "7", {}}}),
         "unique_idx=6\nUnique_id=7\n"},
        {"numbers outside the setting names",
         Tree({{"a", "+0042", {}}, {"b", "-1", {}}, {"c", "4294967295", {}}, {"d", "-0", {}}}),
         "a=42\nb=4294967295\nc=4294967295\nd=0\n"},
        {"texts that are no such number",
         Tree({{"a", "4294967296", {}},
               {"b", "1.5", {}},
               {"c", " 5", {}},
               {"d", "abc", {}},
               {"e", "", {}},
               {"f", "0x10", {}}}),
         "a=4294967296\nb=1.5\nc= 5\nd=abc\ne=\nf=0x10\n"},
        {"setting names",
         Tree({{"ScanPriority", "3", {}}, {"ScanPriority", "9", {}}, {"ScanPriority", "High", {}}}),
         "ScanPriority=High\nScanPriority=\nScanPriority=High\n"},
        {"first colon", Tree({{"a:b:c", "", {{"k", "v", {}}}}}), "[a.b:c]\nk=v\n"},
        {"inline list at the top",
         Tree({{"S", "", {{"k", "v", {}}}}, {"AreaMask", "", {{"item_0000", "*", {}}}}}),
         "[S]\nk=v\nAreaMask.item_0000=*\n"},
        {"headerless with leaves", Tree({{"CustomSources", "", {{"a", "1", {}}, {"b", "2", {}}}}}),
         "a=1\nb=2\n"},
        {"headerless nested",
         Tree({{"A", "", {{"ExcludedFromScanScope", "", {{"item_0000", "", {{"Path", "/tmp", {}}}}}}}}}),
         "[A]\n[A.ExcludedFromScanScope.item_0000]\nPath=/tmp\n"},
        {"a prefix ends with its list",
         Tree({{"ExcludeThreats", "", {{"item_0000", "x", {}}}}, {"k", "v", {}}}),
         "ExcludeThreats.item_0000=x\nk=v\n"},
        {"keys are whole and case-sensitive",
         Tree({{"areamask", "", {{"k", "v", {}}}}, {"AreaMasks", "", {{"k", "w", {}}}}}),
         "[areamask]\nk=v\n[AreaMasks]\nk=w\n"},
        {"same keys",
         Tree({{"k", "1", {}}, {"k", "2", {}}, {"S", "", {{"a", "1", {}}}}, {"S", "", {{"a", "2", {}}}}}),
         "k=1\nk=2\n[S]\na=1\n[S]\na=2\n"},
        {"no quoting", Tree({{"k", "a=b]c", {}}, {"l", "one\ntwo", {}}, {"S]", "", {{"x y", "\"q\"", {}}}}}),
         "k=a=b]c\nl=one\ntwo\n[S]]\nx y=\"q\"\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.tree), c.text) << c.what;
    }
}

// Counts the flushes of the text it collects.
class FlushCounter : public std::stringbuf {
public:
    int flushes = 0;

protected:
    // Flushing an ostream, also through std::endl, ends up in this virtual call, so counting here
    // sees each flush without a real file.
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

TEST(WriteKeyValueTextTest, FlushesEveryLine) {
    FlushCounter buffer;
    std::ostream stream(&buffer);
    WriteKeyValueText(stream, Example());
    EXPECT_EQ(buffer.str(), kExampleText);
    // One flush for each of the eight lines of kExampleText, the two headers included; a line
    // added to the example raises this number.
    EXPECT_EQ(buffer.flushes, 8);
}

class WriteKeyValueFileTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each gets its own TempFolder object.
    vorn_test::TempFolder m_folder;
};

TEST_F(WriteKeyValueFileTest, WritesTheFileAnewOrCreatesIt) {
    const std::filesystem::path path = m_folder / "schedule.ini";
    WriteKeyValueFile(qel::NativePath(path.c_str()), Example());
    EXPECT_EQ(vorn_test::TempFolder::Read(path), kExampleText);

    WriteKeyValueFile(qel::NativePath(path.c_str()), Tree({{"k", "v", {}}}));
    // The new text is far shorter than the old one, so without truncation the tail of the example
    // would still follow it.
    EXPECT_EQ(vorn_test::TempFolder::Read(path), "k=v\n") << "the old content is gone";

    const std::filesystem::path empty = m_folder / "empty.ini";
    WriteKeyValueFile(qel::NativePath(empty.c_str()), ptree());
    EXPECT_TRUE(std::filesystem::exists(empty));
    EXPECT_EQ(vorn_test::TempFolder::Read(empty), "");
}

TEST_F(WriteKeyValueFileTest, ThrowsTheStreamsFailure) {
    // Neither path can be opened for writing: the first lies in a folder that does not exist, the
    // second is a folder itself.
    const std::filesystem::path cases[] = {m_folder / "missing/schedule.ini", m_folder.Path()};
    for (const auto& path : cases) {
        EXPECT_THROW(WriteKeyValueFile(qel::NativePath(path.c_str()), Example()), std::ios_base::failure)
            << path;
    }
    // The writer must not create the parent folder on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
}

TEST_F(WriteKeyValueFileTest, AFailedWriteThrows) {
    // On Linux this device opens normally and then fails each write for lack of space, so the
    // error comes after the open, unlike in the test above. Where it is absent the test is
    // skipped.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_THROW(WriteKeyValueFile(qel::NativePath("/dev/full"), Example()), std::ios_base::failure);
}

}  // namespace
}  // namespace qel::tools
