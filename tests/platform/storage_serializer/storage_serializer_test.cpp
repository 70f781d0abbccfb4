/*
 * Checks how described structures are written to a storage tree and read back, as text by default
 * and as typed values on request. The structures at the top cover scalars, strings, a base part,
 * nested structures, lists, an optional, a fixed array and holders of varying type; their
 * Described specializations give each an id and the names its fields have in the tree. The fixture
 * registers these descriptions before it creates the serializer, and Write gives the tests a tree
 * in memory to inspect, alter and read again. Reading picks the type from the "unique_id" value in
 * the tree, so it works only for registered structures.
 */
#include "platform/storage_serializer/storage_serializer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <type_traits>

#include "ozu/meta/describe.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/storage/storage_tree.h"

namespace {

// The default values matter here and in the structures below: tests compare against them to tell a
// field that was read from one left alone.
struct Base {
    uint32_t level = 5;
    ozu::types::string8_t tag{"base"};
};

struct Inner {
    int16_t delta = -3;
    ozu::types::string16_t label{u"inner"};
};

struct Outer {
    Base base;
    bool flag = false;
    char letter = 'x';
    uint64_t big = 1;
    float ratio = 0.25f;
    Inner inner;
    ozu::types::vector_t<Inner> list;
    ozu::types::vector_t<ozu::types::string8_t> names;
    ozu::optional_t<uint32_t> maybe;
    std::array<uint32_t, 2> pair{7, 8};
};

// Parts whose structure types vary.
struct Parts {
    ozu::types::vector_t<ozu::any_struct_t> parts;
};

}  // namespace

// The specializations stand at global scope because they must be declared in a namespace that
// encloses ozu::meta. The structures remain reachable by their plain names, although they sit in
// an unnamed namespace.
template <>
struct ozu::meta::Described<Parts> {
    // The id is what gets written as "unique_id", so each structure needs a different one.
    static constexpr ozu::types::serid_t kId = 0x5E110004;
    static constexpr const char* kName = "Parts";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(Parts, parts, "Parts")};
};
template <>
struct ozu::meta::Described<Base> {
    static constexpr ozu::types::serid_t kId = 0x5E110001;
    static constexpr const char* kName = "Base";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(Base, level, "Level"), OZU_META_NAMED_FIELD(Base, tag, "Tag")};
};
template <>
struct ozu::meta::Described<Inner> {
    static constexpr ozu::types::serid_t kId = 0x5E110002;
    static constexpr const char* kName = "Inner";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(Inner, delta, "Delta"), OZU_META_NAMED_FIELD(Inner, label, "Label")};
};
template <>
struct ozu::meta::Described<Outer> {
    static constexpr ozu::types::serid_t kId = 0x5E110003;
    static constexpr const char* kName = "Outer";
    // A base part has no name of its own: its fields go straight into the node of the derived
    // structure, so Level and Tag appear beside Flag and no "base" entry exists.
    static constexpr auto kFields = std::tuple{OZU_META_BASE_PART(Outer, base),
                                               OZU_META_NAMED_FIELD(Outer, flag, "Flag"),
                                               OZU_META_NAMED_FIELD(Outer, letter, "Letter"),
                                               OZU_META_NAMED_FIELD(Outer, big, "Big"),
                                               OZU_META_NAMED_FIELD(Outer, ratio, "Ratio"),
                                               OZU_META_NAMED_FIELD(Outer, inner, "Inner"),
                                               OZU_META_NAMED_FIELD(Outer, list, "List"),
                                               OZU_META_NAMED_FIELD(Outer, names, "Names"),
                                               OZU_META_NAMED_FIELD(Outer, maybe, "Maybe"),
                                               OZU_META_NAMED_FIELD(Outer, pair, "Pair")};
};

namespace platform {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

class StorageSerializerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateRootLocator(m_root.Ref()), ozu::sOk);
        ozu::objptr_t<ozu::IAllocator> allocator;
        ASSERT_EQ(CreateHeapAllocator(allocator.Ref()), ozu::sOk);
        ASSERT_EQ(m_root->Register(allocator), ozu::sOk);
        ASSERT_EQ(AddMetaInfoServices(*m_root), ozu::sOk);
        ozu::objptr_t<ozu::IMetaInfoProvider> provider;
        ASSERT_EQ(ozu::GetInterface(m_root.get(), provider.Ref()), ozu::sOk);
        // Nested types are registered as well as the outer ones, since a structure in the tree is
        // found by its id.
        for (const ozu::SerObjMetaInfo* info :
             {&ozu::meta::MetaInfoOf<Base>(), &ozu::meta::MetaInfoOf<Inner>(),
              &ozu::meta::MetaInfoOf<Outer>(), &ozu::meta::MetaInfoOf<Parts>()}) {
            ASSERT_EQ(provider->RegisterMetaInfo(info), ozu::sOk);
        }
        ASSERT_EQ(CreateStorageSerializer(m_root.get(), m_serializer.Ref()), ozu::sOk);
        ASSERT_EQ(CreateStorageFactory(m_factory.Ref()), ozu::sOk);
    }
    void TearDown() override {
        // The serializer was created from the locator, so it is released before the locator is
        // cleared.
        m_serializer.reset();
        m_root->Clear();
    }

    // Serializes into a fresh root without an IO, so nothing needs to be flushed and each caller
    // can change its tree without touching another test's.
    ozu::objptr_t<ozu::IStorage> Write(Outer& value, uint32_t flags = 0) {
        ozu::objptr_t<ozu::IStorage> root;
        EXPECT_EQ(m_factory->CreateStorage(nullptr, 0, "root", root.Ref()), ozu::sOk);
        EXPECT_EQ(
            m_serializer->Serialize(ozu::make_anydescrptr(m_root.get(), value), root.get(), flags, nullptr),
            ozu::sOk);
        return root;
    }

    // Keeps a missing value apart from one that is present but empty, a difference the array tests
    // rely on: a normal list node has an empty "unique_id", a bare one has none.
    static std::string Text(ozu::IStorage* node, const char* name) {
        variant_t value;
        if (OZU_FAILED(node->GetValue(name, value, nullptr))) {
            return "<none>";
        }
        return value.Type() == VariantType::Empty ? "<empty>" : ozu::types::VariantToString(value);
    }

    static ozu::objptr_t<ozu::IStorage> Child(ozu::IStorage* node, const char* name) {
        ozu::objptr_t<ozu::IStorage> child;
        EXPECT_EQ(node->GetNode(name, child.Ref()), ozu::sOk) << name;
        return child;
    }

    ozu::objptr_t<RootLocator> m_root;
    ozu::objptr_t<ozu::IStorageSerializer2> m_serializer;
    ozu::objptr_t<ozu::IStorageFactory> m_factory;
};

TEST_F(StorageSerializerTest, WritesFieldsWithTheirTextForms) {
    Outer value;
    value.flag = true;
    value.list.push_back(Inner{});
    // The second element differs from the defaults, so finding 12 and "second" under item_0001
    // proves that items are numbered from zero in list order.
    value.list.push_back(Inner{12, u"second"});
    value.names.push_back(ozu::types::string8_t("n0"));
    value.maybe = 9u;
    const auto root = Write(value);

    struct Case {
        const char* name;
        const char* text;
    };
    const Case rootValues[] = {
        {"unique_id", "1578172419"},
        {"Level", "5"},
        {"Tag", "base"},
        {"Flag", "Yes"},
        {"Letter", "x"},
        {"Big", "1"},
        {"Ratio", "0.25"},
        {"Maybe", "9"},
        {"base", "<none>"},
    };
    for (const Case& c : rootValues) {
        EXPECT_EQ(Text(root.get(), c.name), c.text) << c.name;
    }
    const auto list = Child(root.get(), "List");
    EXPECT_EQ(Text(list.get(), "unique_id"), "<empty>");
    const auto second = Child(list.get(), "item_0001");
    EXPECT_EQ(Text(second.get(), "unique_id"), std::to_string(ozu::meta::Described<Inner>::kId));
    EXPECT_EQ(Text(second.get(), "Delta"), "12");
    EXPECT_EQ(Text(second.get(), "Label"), "second");
    // Elements that are scalars or strings become values of the array's node, while structures
    // become child nodes, so Names and Pair are read with Text directly.
    EXPECT_EQ(Text(Child(root.get(), "Names").get(), "item_0000"), "n0");
    EXPECT_EQ(Text(Child(root.get(), "Pair").get(), "item_0001"), "8");
    EXPECT_EQ(Text(Child(root.get(), "Inner").get(), "Delta"), "-3");

    Outer none;
    EXPECT_EQ(Text(Write(none).get(), "Maybe"), "<none>") << "an absent optional writes nothing";
}

TEST_F(StorageSerializerTest, WritesTypedValuesAndBareArraysWhenAsked) {
    using Flags = ozu::IStorageSerializer2::Flags;
    Outer value;
    value.flag = true;
    // The largest 64-bit value, so a detour through a signed or floating type would show in the
    // text.
    value.big = UINT64_MAX;
    value.list.push_back(Inner{-12, u"second"});
    value.names.push_back(ozu::types::string8_t("n0"));
    value.maybe = 9u;
    const auto root = Write(value, Flags::TypedValues | Flags::BareArrays);

    auto type = [](ozu::IStorage* node, const char* name) {
        variant_t stored;
        // A missing value gives ~0u, so that it matches none of the types in the table and the
        // check fails.
        return OZU_SUCCEEDED(node->GetValue(name, stored, nullptr)) ? stored.Type() : ~0u;
    };
    struct Case {
        const char* name;
        uint32_t type;
        const char* text;
    };
    const Case rootValues[] = {
        {"unique_id", VariantType::UInt32, "1578172419"},
        {"Level", VariantType::UInt32, "5"},
        {"Tag", VariantType::String8, "base"},
        {"Flag", VariantType::Bool, "Yes"},
        {"Letter", VariantType::String8, "x"},
        {"Big", VariantType::UInt64, "18446744073709551615"},
        {"Maybe", VariantType::UInt32, "9"},
    };
    for (const Case& c : rootValues) {
        EXPECT_EQ(type(root.get(), c.name), c.type) << c.name;
        EXPECT_EQ(Text(root.get(), c.name), c.text) << c.name;
    }
    variant_t ratio;
    ASSERT_EQ(root->GetValue("Ratio", ratio, nullptr), ozu::sOk);
    ASSERT_EQ(ratio.Type(), VariantType::Double);
    // Exact comparison works because 0.25 has the same value as a float and as a double.
    EXPECT_EQ(ratio.Get<VariantType::Double>(), 0.25);

    const auto list = Child(root.get(), "List");
    EXPECT_EQ(Text(list.get(), "unique_id"), "<none>") << "a bare array holds its items only";
    const auto item = Child(list.get(), "item_0000");
    variant_t delta;
    ASSERT_EQ(item->GetValue("Delta", delta, nullptr), ozu::sOk);
    ASSERT_EQ(delta.Type(), VariantType::Int16);
    EXPECT_EQ(delta.Get<VariantType::Int16>(), -12);
    EXPECT_EQ(type(item.get(), "Label"), VariantType::String16);
    EXPECT_EQ(type(Child(root.get(), "Pair").get(), "item_0001"), VariantType::UInt32);

    // Flag values that Serialize must refuse with an error instead of ignoring.
    for (const uint32_t flags : {0x2u, 0x8u, 0x80000000u}) {
        ozu::objptr_t<ozu::IStorage> node;
        ASSERT_EQ(m_factory->CreateStorage(nullptr, 0, "root", node.Ref()), ozu::sOk);
        EXPECT_EQ(
            m_serializer->Serialize(ozu::make_anydescrptr(m_root.get(), value), node.get(), flags, nullptr),
            ozu::eInvalidArgument)
            << flags;
    }
}

TEST_F(StorageSerializerTest, ReadsBackWhatItWroteAndKeepsDefaultsForWhatIsAbsent) {
    Outer value;
    value.base.level = 77;
    value.flag = true;
    value.letter = 'q';
    value.big = UINT64_MAX;
    // One third has no exact binary form, so the exact comparison below holds only if the text
    // carries enough digits to give the same float again.
    value.ratio = 1.0f / 3;
    value.inner.label = u"changed";
    value.list.push_back(Inner{-1, u"\u00e9l\u00e8ve"});
    value.names.push_back(ozu::types::string8_t("a"));
    value.names.push_back(ozu::types::string8_t("b"));
    value.maybe = 4u;
    value.pair = {1, 2};
    const auto root = Write(value);
    // The written label was "changed". With the node gone, reading must give the default "inner",
    // not fail and not keep the written text.
    ASSERT_EQ(root->RemoveNode("Inner"), ozu::sOk);
    ASSERT_EQ(root->SetValue("Tag", variant_t::Make<VariantType::String8>("narrow"), nullptr), ozu::sOk);

    ozu::any_struct_t read;
    ASSERT_EQ(m_serializer->Deserialize(read, root.get(), 0, nullptr), ozu::sOk);
    // The holder starts empty and Deserialize creates the object in it. The reference points into
    // that object, so it is valid only as long as the holder keeps it.
    const Outer& back = *ozu::anydescrptr_cast<Outer>(read);
    EXPECT_EQ(back.base.level, 77u);
    EXPECT_EQ(back.base.tag, "narrow");
    EXPECT_TRUE(back.flag);
    EXPECT_EQ(back.letter, 'q');
    EXPECT_EQ(back.big, UINT64_MAX);
    EXPECT_EQ(back.ratio, value.ratio);
    EXPECT_EQ(back.inner.label, u"inner") << "an absent section keeps its default";
    ASSERT_EQ(back.list.size(), 1u);
    EXPECT_EQ(back.list[0].delta, -1);
    // Accented letters check that wide text survives the change to the stored form and back.
    EXPECT_EQ(back.list[0].label, u"\u00e9l\u00e8ve");
    ASSERT_EQ(back.names.size(), 2u);
    EXPECT_EQ(back.names[1], "b");
    ASSERT_TRUE(back.maybe.has_value());
    EXPECT_EQ(*back.maybe, 4u);
    EXPECT_EQ(back.pair[1], 2u);
}

// A held structure is written as a node that names its type, and read back as that type.
TEST_F(StorageSerializerTest, HeldStructuresKeepTheirTypes) {
    ozu::objptr_t<ozu::IAllocator> allocator;
    ASSERT_EQ(ozu::GetInterface(m_root.get(), allocator.Ref()), ozu::sOk);
    // Wraps a copy of any described structure in a holder. The copy comes from the allocator, and
    // attach gives the holder the copy, its description and the allocator together. A second
    // pointer to the allocator is made just to be detached, so the holder gets a reference of its
    // own and the local pointer keeps the one it has.
    const auto held = [&](const auto& value) {
        using T = std::remove_cvref_t<decltype(value)>;
        const ozu::SerObjMetaInfo& meta = ozu::meta::MetaInfoOf<T>();
        void* copy = meta.helper->CreateCopy(&value, allocator.get());
        ozu::any_struct_t holder;
        holder.attach(copy, &meta, ozu::objptr_t<ozu::IAllocator>(allocator).Detach());
        return holder;
    };
    Parts value;
    value.parts.push_back(held(Inner{-9, u"held"}));
    // An empty holder between two filled ones shows what happens to the numbering: it uses up
    // item_0001 but writes no node, so Base is stored as item_0002.
    value.parts.push_back(ozu::any_struct_t());
    value.parts.push_back(held(Base{3, ozu::types::string8_t("b")}));
    ozu::objptr_t<ozu::IStorage> root;
    ASSERT_EQ(m_factory->CreateStorage(nullptr, 0, "root", root.Ref()), ozu::sOk);
    ASSERT_EQ(m_serializer->Serialize(ozu::make_anydescrptr(m_root.get(), value), root.get(), 0, nullptr),
              ozu::sOk);
    const auto list = Child(root.get(), "Parts");
    EXPECT_EQ(Text(Child(list.get(), "item_0000").get(), "Label"), "held");
    EXPECT_EQ(Text(Child(list.get(), "item_0000").get(), "unique_id"), std::to_string(0x5E110002));
    ozu::objptr_t<ozu::IStorage> none;
    EXPECT_TRUE(OZU_FAILED(list->GetNode("item_0001", none.Ref()))) << "an empty holder writes nothing";

    ozu::any_struct_t read;
    ASSERT_EQ(m_serializer->Deserialize(read, root.get(), 0, nullptr), ozu::sOk);
    const Parts& back = *ozu::anydescrptr_cast<Parts>(read);
    // Three holders were written and two come back. Reading closes the gap, so an element's
    // position can differ from its item number and Base is now at index 1.
    ASSERT_EQ(back.parts.size(), 2u);
    // The cast gives null when the held type is another one, so this also checks the type before
    // the fields are used.
    ASSERT_NE(ozu::anydescrptr_cast<Inner>(back.parts[0]), nullptr);
    EXPECT_EQ(ozu::anydescrptr_cast<Inner>(back.parts[0])->delta, -9);
    ASSERT_NE(ozu::anydescrptr_cast<Base>(back.parts[1]), nullptr);
    EXPECT_EQ(ozu::anydescrptr_cast<Base>(back.parts[1])->tag, "b");

    // No registered structure has the id 7, so the whole read has to fail, even though the root
    // and the first item are intact.
    ASSERT_EQ(Child(list.get(), "item_0002")
                  ->SetValue("unique_id", variant_t::Make<VariantType::UInt32>(7), nullptr),
              ozu::sOk);
    EXPECT_EQ(m_serializer->Deserialize(read, root.get(), 0, nullptr), ozu::eMetaInfoNotFound);
}

TEST_F(StorageSerializerTest, ReadsTheTextFormsOfValues) {
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
    };
    // Yes and no are accepted in any of the letter cases tried, and so is 1, but not the word
    // true. Numbers take an exponent but no decimal comma, and a char must be exactly one letter.
    // The last Big case is one more than the largest 64-bit value and must be refused, not wrapped
    // around to 0.
    const Case cases[] = {
        {"Flag", "yes", true},
        {"Flag", "NO", true},
        {"Flag", "1", true},
        {"Flag", "true", false},
        {"Level", "-1", true},
        {"Level", "x", false},
        {"Level", "", false},
        {"Letter", "ab", false},
        {"Ratio", "1e3", true},
        {"Ratio", "1,5", false},
        {"Big", "18446744073709551615", true},
        {"Big", "18446744073709551616", false},
    };
    for (const Case& c : cases) {
        Outer value;
        // Each case gets a new tree, because a bad value left from the case before would make the
        // read fail for the wrong reason.
        const auto root = Write(value);
        ASSERT_EQ(root->SetValue(c.name, variant_t::Make<VariantType::String8>(c.text), nullptr), ozu::sOk);
        ozu::any_struct_t read;
        EXPECT_EQ(OZU_SUCCEEDED(m_serializer->Deserialize(read, root.get(), 0, nullptr)), c.accepted)
            << c.name << "=" << c.text;
    }
}

TEST_F(StorageSerializerTest, ReportsWhereReadingFailed) {
    struct Case {
        const char* what;
        const char* node;  // a child of the root, or null for the root itself
        const char* name;
        const char* text;
        result_t code;
        const char* path;
    };
    const Case cases[] = {
        {"bad scalar", nullptr, "Big", "-x", ozu::eInvalidArgument, ""},
        {"bad nested scalar", "Inner", "Delta", "40000", ozu::eInvalidArgument, "Inner"},
        {"unknown structure", nullptr, "unique_id", "305419896", ozu::eMetaInfoNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outer value;
        const auto root = Write(value);
        // Without a child name this is a second pointer to the root itself, so the comparison at
        // the end of the loop works for both kinds of case.
        const auto node = c.node != nullptr ? Child(root.get(), c.node) : root;
        ASSERT_EQ(node->SetValue(c.name, variant_t::Make<VariantType::String8>(c.text), nullptr), ozu::sOk);
        ozu::any_struct_t read;
        ozu::objptr_t<ozu::IStorageSerializerError> error;
        EXPECT_EQ(m_serializer->Deserialize(read, root.get(), 0, error.Ref()), c.code);
        // A failed read hands out nothing, not even the fields read before the error.
        EXPECT_EQ(read.get(), nullptr);
        ASSERT_TRUE(error);
        int32_t code = 0;
        EXPECT_EQ(error->GetCode(code), ozu::sOk);
        EXPECT_EQ(code, c.code);
        // The location is a second interface of the same error object, so it has to be asked for.
        ozu::objptr_t<ozu::IStorageSerializerErrorLocation> location;
        ASSERT_EQ(error.QueryInterface(location.Ref()), ozu::sOk);
        ozu::types::string8_t path;
        ozu::types::string8_t name;
        ASSERT_EQ(location->GetLocation(path, name), ozu::sOk);
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(name, c.name);
        ozu::objptr_t<ozu::IStorage> failed;
        ASSERT_EQ(location->GetNode(failed.Ref()), ozu::sOk);
        // The error must give the very node of the tree that was read, not a copy, so that a
        // caller can look at it or change it.
        EXPECT_EQ(failed.get(), node.get());
    }
}

TEST_F(StorageSerializerTest, RefusesATreeThatNamesNoStructure) {
    ozu::objptr_t<ozu::IStorage> root;
    ASSERT_EQ(m_factory->CreateStorage(nullptr, 0, "root", root.Ref()), ozu::sOk);
    ozu::any_struct_t read;
    // A root without a "unique_id" gives eNotFound, while one with an unknown id gives
    // eMetaInfoNotFound, so callers can tell a tree that names no type from one that names a
    // foreign type.
    EXPECT_EQ(m_serializer->Deserialize(read, root.get(), 0, nullptr), ozu::eNotFound);
    EXPECT_EQ(m_serializer->Deserialize(read, nullptr, 0, nullptr), ozu::eInvalidArgument);
    // An empty descriptor describes no object, so it is refused as a bad argument, just like the
    // null storage above.
    EXPECT_EQ(m_serializer->Serialize(ozu::anydescrptr_t{}, root.get(), 0, nullptr), ozu::eInvalidArgument);
}

}  // namespace
}  // namespace platform
