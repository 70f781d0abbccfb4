#include "platform/json_storage/json_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ozu/streams/memory_io.h"

namespace platform {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

// A JSON tree over a text of its own.
class JsonTree {
public:
    JsonTree() {
        ozu::objptr_t<ozu::IJsonStorageFactory> factory;
        EXPECT_EQ(CreateJsonStorageFactory(factory.Ref()), ozu::sOk);
        EXPECT_EQ(
            ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&m_text, m_io.Ref()),
            ozu::sOk);
        EXPECT_EQ(factory->CreateStorage(m_io.get(), 0, nullptr, m_root.Ref()), ozu::sOk);
    }

    ozu::IStorage* Root() const { return m_root.get(); }
    std::string Text() const { return std::string(m_text.view()); }

private:
    ozu::types::string8_t m_text;
    ozu::objptr_t<ozu::IIO> m_io;
    ozu::objptr_t<ozu::IStorage> m_root;
};

ozu::objptr_t<ozu::IStorage> Append(ozu::IStorage* node, const char* name) {
    ozu::objptr_t<ozu::IStorage> child;
    EXPECT_EQ(node->AppendNode(name, child.Ref()), ozu::sOk);
    return child;
}

template <uint32_t Code, class T>
void Set(ozu::IStorage* node, const char* name, T value) {
    EXPECT_EQ(node->SetValue(name, variant_t::Make<Code>(value), nullptr), ozu::sOk);
}

TEST(JsonStorageTest, WritesNodesAsObjectsAndItemsAsArrays) {
    struct Case {
        const char* what;
        std::function<void(ozu::IStorage*)> fill;
        const char* text;
    };
    const Case cases[] = {
        {"an empty tree", [](ozu::IStorage*) {}, "[]\n"},
        {"values, then nodes, in order",
         [](ozu::IStorage* root) {
             Set<VariantType::UInt32>(root, "unique_id", 7u);
             Append(root, "Empty");
             Set<VariantType::Bool>(Append(root, "Section").get(), "On", true);
             Set<VariantType::Bool>(root, "Off", false);
         },
         R"({"unique_id":7,"Off":false,"Empty":[],"Section":{"On":true}})"
         "\n"},
        {"numbers",
         [](ozu::IStorage* root) {
             Set<VariantType::Int8>(root, "i8", int8_t{-8});
             Set<VariantType::UInt8>(root, "u8", uint8_t{200});
             Set<VariantType::Int16>(root, "i16", int16_t{-300});
             Set<VariantType::UInt16>(root, "u16", uint16_t{65535});
             Set<VariantType::Int32>(root, "i32", -1);
             Set<VariantType::UInt32>(root, "u32", 4294967295u);
             Set<VariantType::Int64>(root, "i64", std::numeric_limits<int64_t>::min());
             Set<VariantType::UInt64>(root, "u64", std::numeric_limits<uint64_t>::max());
             Set<VariantType::Double>(root, "half", 2.5);
             Set<VariantType::Double>(root, "whole", 2.0);
             Set<VariantType::Double>(root, "huge", 1e300);
             Set<VariantType::Double>(root, "tenth", 0.1);
         },
         R"({"i8":-8,"u8":200,"i16":-300,"u16":65535,"i32":-1,"u32":4294967295,)"
         R"("i64":-9223372036854775808,"u64":18446744073709551615,"half":2.5,"whole":2.0,"huge":1e+300,)"
         R"("tenth":0.1})"
         "\n"},
        {"texts",
         [](ozu::IStorage* root) {
             Set<VariantType::String8>(root, "narrow", ozu::types::string8_t("a\"b\\c\n\t\x01\x7f/"));
             Set<VariantType::String16>(root, "wide", ozu::types::string16_t(u"caf\u00e9 \u20ac \U0001F600"));
             Set<VariantType::String8>(root, "na\"me", ozu::types::string8_t(""));
             EXPECT_EQ(root->SetValue("none", variant_t(), nullptr), ozu::sOk);
         },
         "{\"narrow\":\"a\\\"b\\\\c\\n\\t\\u0001\x7f/\",\"wide\":\"caf\xc3\xa9 \xe2\x82\xac "
         "\xf0\x9f\x98\x80\","
         "\"na\\\"me\":\"\",\"none\":null}\n"},
        {"items in order",
         [](ozu::IStorage* root) {
             const auto masks = Append(root, "Masks");
             Set<VariantType::String8>(masks.get(), "item_0000", ozu::types::string8_t("*"));
             Set<VariantType::String8>(masks.get(), "item_0001", ozu::types::string8_t("*.log"));
             const auto areas = Append(root, "Areas");
             Set<VariantType::String8>(Append(areas.get(), "item_0000").get(), "Path",
                                       ozu::types::string8_t("/"));
             Append(areas.get(), "item_0001");
         },
         R"({"Masks":["*","*.log"],"Areas":[{"Path":"/"},[]]})"
         "\n"},
        {"other names make an object",
         [](ozu::IStorage* root) {
             Set<VariantType::UInt32>(Append(root, "Skipped").get(), "item_0001", 1u);
             Set<VariantType::UInt32>(Append(root, "Short").get(), "item_0", 1u);
             const auto mixed = Append(root, "Mixed");
             Set<VariantType::UInt32>(mixed.get(), "item_0000", 1u);
             Set<VariantType::UInt32>(mixed.get(), "unique_id", 2u);
             const auto twice = Append(root, "Twice");
             Append(twice.get(), "item_0000");
             Append(twice.get(), "item_0000");
         },
         R"({"Skipped":{"item_0001":1},"Short":{"item_0":1},"Mixed":{"item_0000":1,"unique_id":2},)"
         R"("Twice":{"item_0000":[],"item_0000":[]}})"
         "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JsonTree tree;
        c.fill(tree.Root());
        EXPECT_EQ(tree.Text(), "") << "nothing is written before Flush";
        ASSERT_EQ(tree.Root()->Flush(), ozu::sOk);
        EXPECT_EQ(tree.Text(), c.text);
    }
}

TEST(JsonStorageTest, EveryFlushWritesTheWholeTreeAnew) {
    JsonTree tree;
    const auto section = Append(tree.Root(), "Section");
    Set<VariantType::UInt32>(section.get(), "Key", 1u);
    ASSERT_EQ(section->Flush(), ozu::sOk);
    EXPECT_EQ(tree.Text(), "{\"Section\":{\"Key\":1}}\n") << "any node writes the whole tree";

    Set<VariantType::UInt32>(tree.Root(), "unique_id", 2u);
    ASSERT_EQ(tree.Root()->Flush(), ozu::sOk);
    EXPECT_EQ(tree.Text(), "{\"unique_id\":2,\"Section\":{\"Key\":1}}\n");
}

TEST(JsonStorageTest, AValueWithoutAJsonFormFailsTheFlushAndLeavesTheText) {
    const variant_t values[] = {
        variant_t::Make<VariantType::DateTime>(int64_t{0}),
        variant_t::Make<VariantType::Double>(std::nan("")),
        variant_t::Make<VariantType::Double>(std::numeric_limits<double>::infinity()),
    };
    for (const variant_t& value : values) {
        JsonTree tree;
        Set<VariantType::UInt32>(tree.Root(), "Key", 1u);
        ASSERT_EQ(tree.Root()->Flush(), ozu::sOk);
        ASSERT_EQ(Append(tree.Root(), "Deep")->SetValue("Bad", value, nullptr), ozu::sOk);
        EXPECT_EQ(tree.Root()->Flush(), ozu::eNotSupported);
        EXPECT_EQ(tree.Text(), "{\"Key\":1}\n");
    }
}

TEST(JsonStorageTest, FactoryRefusesWhatItCannotWriteTo) {
    ozu::objptr_t<ozu::IJsonStorageFactory> factory;
    ASSERT_EQ(CreateJsonStorageFactory(factory.Ref()), ozu::sOk);
    ozu::types::string8_t text;
    ozu::objptr_t<ozu::IIO> io;
    ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&text, io.Ref()),
              ozu::sOk);
    int reserved = 0;
    struct Case {
        ozu::IIO* io;
        uint32_t flags;
        void* reserved;
    };
    for (const Case& c :
         {Case{nullptr, 0, nullptr}, Case{io.get(), 1, nullptr}, Case{io.get(), 0, &reserved}}) {
        ozu::objptr_t<ozu::IStorage> root;
        EXPECT_EQ(factory->CreateStorage(c.io, c.flags, c.reserved, root.Ref()), ozu::eInvalidArgument);
        EXPECT_FALSE(root);
    }
    EXPECT_EQ(factory->CreateStorage(io.get(), 0, nullptr, nullptr), ozu::eInvalidArgument);
}

}  // namespace
}  // namespace platform
