/*
 * Checks the tree form that settings take between records and text: item names, merging, field
 * types and reading a tree back into a record. The item name tests are plain tables and need no
 * services. The others use a fixture that makes empty trees through the locator, fills them with
 * Set and Append and, for merging, compares them as one line of text from Dump. The last steps of
 * the deserializing test depend on the same tree staying usable after a refused read.
 */
#include "qel_common/settings_tools/storage_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_common/settings/scan_settings.h"
#include "tests/qel_common/settings_tools/probe_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"

namespace qel::tools {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

TEST(ItemKeyTest, AcceptsItemAndADecimalInt) {
    struct Case {
        const char* name;
        bool item;
    };
    // The prefix must match exactly, case included, and the rest must be one whole decimal number
    // that fits an int. A space or minus sign before the digits is accepted, but "item_1x" is
    // refused for what follows them, and 2147483648 is one past the largest int.
    const Case cases[] = {
        {"item_0000", true},       {"item_7", true},           {"item_ 3", true}, {"item_-2", true},
        {"item_2147483647", true}, {"item_2147483648", false}, {"item_", false},  {"item_1x", false},
        {"Item_1", false},         {"item1", false},           {"", false},       {"items_1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsItemKey(c.name), c.item) << c.name;
    }
}

TEST(ItemKeyTest, NextItemNameFollowsTheHighest) {
    struct Case {
        const char* highest;
        const char* next;
    };
    // The number is read more leniently here than in IsItemKey: "item_12abc" counts as 12 and
    // gives "item_0013". A name with no number starts again at zero. Four digits is the least
    // width, not a limit, so 9999 is followed by 10000.
    const Case cases[] = {
        {"", "item_0000"},           {"item_0000", "item_0001"},
        {"item_9", "item_0010"},     {"item_9999", "item_10000"},
        {"item_x", "item_0000"},     {"item", "item_0000"},
        {"item_12abc", "item_0013"}, {"item_2147483647", "item_2147483648"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NextItemName(c.highest), c.next) << c.highest;
    }
}

class StorageTreeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qel::testing::RegisterProbe(m_services.Locator()), ozu::sOk); }

    // Each call gives a separate tree with no parent, which the merge test relies on for its
    // source and destination.
    ozu::objptr_t<ozu::IStorage> Tree() {
        ozu::objptr_t<ozu::IStorage> root;
        EXPECT_EQ(OpenOrCreateStorage(m_services.Locator(), nullptr, 0, kRootName, root.Ref()), ozu::sOk);
        return root;
    }

    static void Set(ozu::IStorage* node, const char* name, const char* text) {
        // A failed ASSERT leaves only this helper, so the calling test runs on. Append returns a
        // value, where ASSERT cannot be used, and so has EXPECT.
        ASSERT_EQ(node->SetValue(name, variant_t::Make<VariantType::String8>(text), nullptr), ozu::sOk);
    }

    static ozu::objptr_t<ozu::IStorage> Append(ozu::IStorage* node, const char* name) {
        ozu::objptr_t<ozu::IStorage> child;
        EXPECT_EQ(node->AppendNode(name, child.Ref()), ozu::sOk);
        return child;
    }

    // "name=text" for every value and "name{...}" for every child, in order.
    static std::string Dump(ozu::IStorage* node) {
        std::string text;
        uint32_t count = 0;
        node->GetValuesCount(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            ReadValueName(node, i, name);
            variant_t value;
            node->GetValue(i, value, nullptr);
            // An empty value is printed as nothing after the equals sign and is not passed to
            // VariantToString.
            text += name + "=" +
                    (value.Type() == VariantType::Empty ? "" : ozu::types::VariantToString(value)) + ";";
        }
        node->GetNodesCount(count);
        for (uint32_t i = 0; i < count; ++i) {
            std::string name;
            ReadNodeName(node, i, name);
            ozu::objptr_t<ozu::IStorage> child;
            node->GetNode(i, child.Ref());
            text += name + "{" + Dump(child.get()) + "}";
        }
        return text;
    }

    qel::testing::SettingsServices m_services;
};

TEST_F(StorageTreeTest, MergeReplacesNamedPartsAndAppendsNewItems) {
    auto destination = Tree();
    Set(destination.get(), "Kept", "1");
    Set(destination.get(), "Changed", "old");
    Set(destination.get(), "item_0003", "d3");
    auto section = Append(destination.get(), "Section");
    Set(section.get(), "Key", "old");
    Set(section.get(), "Other", "stays");
    Append(destination.get(), "item_0001");

    auto source = Tree();
    Set(source.get(), "Changed", "new");
    // The destination already has this item name, so its value is replaced. The two below are new
    // there and are appended after its highest number, losing their own: item_0000 becomes
    // item_0004 and item_0009 becomes item_0005.
    Set(source.get(), "item_0003", "replaced");
    Set(source.get(), "item_0000", "s0");
    Set(source.get(), "item_0009", "s9");
    Set(Append(source.get(), "Section").get(), "Key", "new");
    Set(Append(source.get(), "item_0001").get(), "Field", "into existing");
    // Child nodes are numbered apart from values. The highest child in the destination is
    // item_0001, so this one becomes item_0002, although item_0004 and item_0005 are in use among
    // the values.
    Set(Append(source.get(), "item_0000").get(), "Field", "appended");

    MergeNode(source.get(), destination.get());
    EXPECT_EQ(Dump(destination.get()),
              "Kept=1;Changed=new;item_0003=replaced;item_0004=s0;item_0005=s9;"
              "Section{Key=new;Other=stays;}item_0001{Field=into existing;}item_0002{Field=appended;}");
}

TEST_F(StorageTreeTest, CollectsFieldTypesWithBasePartsUnderTheHolder) {
    ozu::objptr_t<ozu::IMetaInfoLookup> provider;
    ASSERT_EQ(ozu::GetInterface(m_services.Locator(), provider.Ref()), ozu::sOk);
    const uint32_t ods = ozu::meta::Described<qel::settings::ODSSettings>::kId;
    const uint32_t area = ozu::meta::Described<qel::settings::ScanArea>::kId;
    FieldTypeMap map;
    // One call also collects the fields of nested record types, each under its own type id, which
    // is why the cases below find "Path" under area.
    CollectFieldDescriptors(ods, ods, provider.get(), map);

    struct Case {
        uint32_t holder;
        const char* field;
        uint32_t typeId;
        bool array;
    };
    const Case cases[] = {
        {ods, "FirstAction", ozu::kSerFieldUInt32, false},
        {ods, "ScanScope", area, true},
        {ods, "ExcludeMasks", ozu::kSerFieldString8, true},
        {ods, "ScanPriority", ozu::kSerFieldUInt32, false},
        {area, "Path", ozu::kSerFieldString8, false},
        {area, "AreaDesc", ozu::kSerFieldString16, false},
    };
    for (const Case& c : cases) {
        const auto found = map.find({c.holder, c.field});
        ASSERT_NE(found, map.end()) << c.field;
        EXPECT_EQ(found->second.typeId, c.typeId) << c.field;
        // For a list, typeId is the type of one element, and being a list is a separate bit in
        // kind. It is therefore tested with a mask, not by comparing the whole value.
        EXPECT_EQ((found->second.kind & ozu::kSerFieldArray) != 0, c.array) << c.field;
    }
    EXPECT_EQ(map.count({ods, "scan"}), 0u) << "a base part has no entry of its own";
    // Fields of the base part are found under the derived type's id alone, so a lookup must use
    // the id of the outer record.
    EXPECT_EQ(map.count({ozu::meta::Described<qel::settings::ScanSettings>::kId, "FirstAction"}), 0u);
}

TEST_F(StorageTreeTest, DeserializeNamesTheRefusedSettingAndItsValue) {
    qel::testing::ProbeSettings probe;
    // One default item is enough to give the tree an "item_0000" node whose field can be spoiled.
    probe.items.push_back({});
    auto tree = Serialize(m_services.Locator(), m_services.Hold(probe));
    ozu::objptr_t<ozu::IStorage> items;
    ozu::objptr_t<ozu::IStorage> item;
    ASSERT_EQ(tree->GetNode("Items", items.Ref()), ozu::sOk);
    ASSERT_EQ(items->GetNode("item_0000", item.Ref()), ozu::sOk);
    Set(item.get(), "Active", "perhaps");
    try {
        Deserialize(m_services.Locator(), tree);
        FAIL() << "no exception";
    } catch (const ValueParseErrorException& e) {
        // The name is the dotted path from below the root, in the form that change lists use, and
        // the value is the refused text.
        EXPECT_EQ(e.first, "Items.item_0000.Active");
        EXPECT_EQ(e.second, "perhaps");
    }

    // The port is stored as text here and still reads back as the number 77, so values are
    // converted to the field's type on reading.
    Set(tree.get(), "Port16", "77");
    Set(item.get(), "Active", "Yes");
    const ozu::any_struct_t read = Deserialize(m_services.Locator(), tree);
    EXPECT_EQ(qel::testing::Held<qel::testing::ProbeSettings>(read).port, 77);
}

TEST_F(StorageTreeTest, ReadsNamesOfAnyLength) {
    auto root = Tree();
    // Longer than a small fixed buffer would hold, so a reader that cut names short would fail the
    // comparison.
    const std::string longName(300, 'n');
    Append(root.get(), longName.c_str());
    ozu::objptr_t<ozu::IStorage> child;
    // The unsigned suffix picks the overload that takes an index, since a plain 0 could also be a
    // null name.
    ASSERT_EQ(root->GetNode(0u, child.Ref()), ozu::sOk);
    ozu::types::string8_t name;
    EXPECT_EQ(ReadStorageName(child.get(), name), ozu::sOk);
    EXPECT_EQ(name.view(), longName);
    // The string that held 300 characters is used again, so the short name must replace the old
    // content entirely.
    EXPECT_EQ(ReadStorageName(root.get(), name), ozu::sOk);
    EXPECT_EQ(name, "root");
}

}  // namespace
}  // namespace qel::tools
