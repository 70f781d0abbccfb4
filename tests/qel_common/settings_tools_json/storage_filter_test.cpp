/*
 * Checks a write-only storage that passes on to an inner storage just the nodes and values that
 * dotted patterns name. The fixture puts the filter in front of a JSON tree kept over a text
 * buffer; a test writes through the filter, flushes the inner tree and compares the text. What no
 * pattern names is accepted with success and dropped, so the text is the only proof of it. A
 * second inner storage, which refuses each call, shows that failures reach the caller and that the
 * filter gives its references back.
 */
#include "qel_common/settings_tools_json/storage_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ozu/streams/memory_io.h"
#include "platform/json_storage/json_storage.h"
#include "tests/support/stack_object.h"

namespace qel::tools::storage_filter {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;
using Patterns = std::vector<std::string>;

variant_t Number(uint32_t value) {
    return variant_t::Make<VariantType::UInt32>(value);
}

// A filter over a JSON tree, so that a flush shows what the filter created in it.
class StorageFilterTest : public ::testing::Test {
protected:
    // The order matters: the stream writes into m_text and the storage is created over the stream.
    // ASSERT stops the setup at the first failure, before a missing factory or stream is used.
    void SetUp() override {
        ozu::objptr_t<ozu::IJsonStorageFactory> factory;
        ASSERT_EQ(platform::CreateJsonStorageFactory(factory.Ref()), ozu::sOk);
        ASSERT_EQ(
            ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&m_text, m_io.Ref()),
            ozu::sOk);
        ASSERT_EQ(factory->CreateStorage(m_io.get(), 0, nullptr, m_inner.Ref()), ozu::sOk);
    }

    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns one. The same holds for the other helpers here that
    // return something.
    ozu::objptr_t<ozu::IStorage> Filter(const Patterns& patterns) {
        ozu::objptr_t<ozu::IStorage> filter;
        EXPECT_EQ(CreateStorageFilter(patterns, m_inner.get(), filter.Ref()), ozu::sOk);
        return filter;
    }

    // The name may be null; gtest then prints it as "(null)" in a failure message.
    static ozu::objptr_t<ozu::IStorage> Append(ozu::IStorage* node, const char* name) {
        ozu::objptr_t<ozu::IStorage> child;
        EXPECT_EQ(node->AppendNode(name, child.Ref()), ozu::sOk) << name;
        return child;
    }

    // What the inner tree holds.
    std::string Inner() {
        // Flushes the inner tree itself, so the result does not depend on the filter's own Flush.
        // A later call gives the whole tree again, not the earlier text with more added.
        EXPECT_EQ(m_inner->Flush(), ozu::sOk);
        return std::string(m_text.view());
    }

    // Members are destroyed in reverse order, so the storage goes before the stream and the stream
    // before the text it writes to.
    ozu::types::string8_t m_text;
    ozu::objptr_t<ozu::IIO> m_io;
    ozu::objptr_t<ozu::IStorage> m_inner;
};

TEST_F(StorageFilterTest, PassesOnlyWhatThePatternsName) {
    // One pattern for each form: a path of two names, a single name, a star in the middle, and a
    // leading dot, which makes no difference here: ".n" matches the top node "n".
    const auto top = Filter({"a.b", "c", "d.*.e", ".n"});
    EXPECT_EQ(top->SetValue("c", Number(1), nullptr), ozu::sOk);
    EXPECT_EQ(top->SetValue("z", Number(2), nullptr), ozu::sOk);
    EXPECT_EQ(top->SetValue("a", Number(3), nullptr), ozu::sOk) << "a path that only leads to a pattern";

    const auto a = Append(top.get(), "a");
    EXPECT_EQ(Inner(), "{\"c\":1}\n") << "a node that only leads to a pattern waits for what it holds";
    EXPECT_EQ(a->SetValue("x", Number(4), nullptr), ozu::sOk);
    // Appending "b" completes "a.b", so the waiting "a" is made in the inner tree together with
    // it. The value "x" was dropped, since "a.x" matches no pattern.
    const auto b = Append(a.get(), "b");
    EXPECT_EQ(Inner(), "{\"c\":1,\"a\":{\"b\":[]}}\n") << "a node a pattern names is made at once";
    EXPECT_EQ(b->SetValue("v", Number(5), nullptr), ozu::sOk);
    Append(a.get(), "other");

    // Below a dropped node everything stays dropped, even names used in patterns: "c" passes at
    // the top, but here its path is "z.c". A null name is accepted too.
    const auto dropped = Append(top.get(), "z");
    EXPECT_EQ(dropped->SetValue("c", Number(6), nullptr), ozu::sOk);
    EXPECT_EQ(Append(dropped.get(), "b")->SetValue("v", Number(7), nullptr), ozu::sOk);
    EXPECT_EQ(Append(dropped.get(), nullptr)->SetValue("v", Number(7), nullptr), ozu::sOk);

    const auto d = Append(top.get(), "d");
    const auto any = Append(d.get(), "anything");
    // The star matches "empty", but "d.*.e" still needs an "e" below it. None is written, so this
    // node never shows up in the inner tree.
    Append(d.get(), "empty");
    EXPECT_EQ(any->SetValue("f", Number(8), nullptr), ozu::sOk);
    EXPECT_EQ(any->SetValue("e", Number(9), nullptr), ozu::sOk);

    const auto n = Append(top.get(), "n");
    EXPECT_EQ(Append(Append(n.get(), "deep").get(), "deeper")->SetValue("w", Number(10), nullptr), ozu::sOk)
        << "below the end of a pattern every name passes";

    EXPECT_EQ(Inner(),
              "{\"c\":1,\"a\":{\"b\":{\"v\":5}},\"d\":{\"anything\":{\"e\":9}},"
              "\"n\":{\"deep\":{\"deeper\":{\"w\":10}}}}\n");
}

TEST_F(StorageFilterTest, EveryStarPatternPassesEverything) {
    Patterns patterns;
    std::string pattern = "*";
    // The pattern grows after each push, which gives "*", "*.*" and "*.*.*". The nodes below go
    // five deep, past the longest pattern.
    for (int level = 1; level <= 3; ++level, pattern += ".*") {
        patterns.push_back(pattern);
    }
    const auto top = Filter(patterns);
    EXPECT_EQ(top->SetValue("k", Number(1), nullptr), ozu::sOk);
    ozu::objptr_t<ozu::IStorage> node = top;
    for (const char* name : {"one", "two", "three", "four", "five"}) {
        node = Append(node.get(), name);
    }
    EXPECT_EQ(node->SetValue("v", Number(2), nullptr), ozu::sOk);
    EXPECT_EQ(Inner(), "{\"k\":1,\"one\":{\"two\":{\"three\":{\"four\":{\"five\":{\"v\":2}}}}}}\n");
}

TEST_F(StorageFilterTest, IsWriteOnlyAndFlushesTheNearestInnerNode) {
    const auto top = Filter({"a.b"});
    const auto dropped = Append(top.get(), "z");
    const auto waiting = Append(top.get(), "a");
    for (const auto& node : {top, dropped, waiting}) {
        uint32_t count = 0;
        uint32_t size = 8;
        char buffer[8];
        variant_t value;
        // Starts as a non-null pointer, so the null check below proves that the failing GetNode
        // clears it.
        ozu::IStorage* child = top.get();
        EXPECT_EQ(node->RemoveNode("a"), ozu::eNotSupported);
        EXPECT_EQ(node->GetNode("a", &child), ozu::eNotSupported);
        EXPECT_EQ(child, nullptr);
        EXPECT_EQ(node->GetNode(0u, &child), ozu::eNotSupported);
        EXPECT_EQ(node->GetName(buffer, size), ozu::eNotSupported);
        EXPECT_EQ(node->GetNodesCount(count), ozu::eNotSupported);
        EXPECT_EQ(node->GetNodeName(0, buffer, size), ozu::eNotSupported);
        EXPECT_EQ(node->GetValuesCount(count), ozu::eNotSupported);
        EXPECT_EQ(node->GetValueName(0, buffer, size), ozu::eNotSupported);
        EXPECT_EQ(node->GetValue("a", value, nullptr), ozu::eNotSupported);
        EXPECT_EQ(node->GetValue(0u, value, nullptr), ozu::eNotSupported);
    }
    // This makes "a" and "b" in the inner tree, yet the text stays empty until a flush. The flush
    // then comes from the dropped node, which has no inner node of its own.
    Append(waiting.get(), "b");
    ASSERT_EQ(m_text.size(), 0u);
    EXPECT_EQ(dropped->Flush(), ozu::sOk);
    EXPECT_EQ(std::string(m_text.view()), "{\"a\":{\"b\":[]}}\n") << "a dropped node flushes the top's";
}

// An inner storage that refuses to make nodes.
class RefusingStorage final : public vorn_test::StackObject<ozu::IStorage> {
public:
    result_t AppendNode(ozu::cstr8_t, ozu::IStorage**) override { return ozu::eAccessDenied; }
    result_t RemoveNode(ozu::cstr8_t) override { return ozu::eAccessDenied; }
    result_t GetNode(ozu::cstr8_t, ozu::IStorage**) override { return ozu::eAccessDenied; }
    result_t GetName(ozu::str8_t, uint32_t&) override { return ozu::eAccessDenied; }
    result_t GetNodesCount(uint32_t&) override { return ozu::eAccessDenied; }
    result_t GetNodeName(uint32_t, ozu::str8_t, uint32_t&) override { return ozu::eAccessDenied; }
    result_t GetNode(uint32_t, ozu::IStorage**) override { return ozu::eAccessDenied; }
    result_t GetValuesCount(uint32_t&) override { return ozu::eAccessDenied; }
    result_t GetValueName(uint32_t, ozu::str8_t, uint32_t&) override { return ozu::eAccessDenied; }
    result_t SetValue(ozu::cstr8_t, const variant_t&, ozu::IStoredValueFormatter*) override {
        return ozu::eAccessDenied;
    }
    result_t GetValue(ozu::cstr8_t, variant_t&, ozu::IStoredValueFormatter*) override {
        return ozu::eAccessDenied;
    }
    result_t GetValue(uint32_t, variant_t&, ozu::IStoredValueFormatter*) override {
        return ozu::eAccessDenied;
    }
    result_t Flush() override { return ozu::eAccessDenied; }
};

TEST(StorageFilterFailureTest, ReportsWhatTheInnerStorageRefuses) {
    RefusingStorage inner;
    {
        ozu::objptr_t<ozu::IStorage> top;
        ASSERT_EQ(CreateStorageFilter(Patterns{"a.b", "c"}, &inner, top.Ref()), ozu::sOk);
        EXPECT_EQ(inner.References(), 1u);
        ozu::objptr_t<ozu::IStorage> child;
        // "c" is named by a pattern and is made at once, so the refusal shows here. "a" only leads
        // to "a.b", so appending it succeeds, and the refusal comes when "b" is set and "a" has to
        // be made.
        EXPECT_EQ(top->AppendNode("c", child.Ref()), ozu::eAccessDenied);
        EXPECT_FALSE(child);
        ASSERT_EQ(top->AppendNode("a", child.Ref()), ozu::sOk);
        EXPECT_EQ(child->SetValue("b", Number(1), nullptr), ozu::eAccessDenied);
        EXPECT_EQ(top->SetValue("c", Number(1), nullptr), ozu::eAccessDenied);
        EXPECT_EQ(child->Flush(), ozu::eAccessDenied);
    }
    // The filter and its child are gone with the scope and must have released the inner storage,
    // which lives on the stack and cannot wait for a late release.
    EXPECT_EQ(inner.References(), 0u);

    ozu::objptr_t<ozu::IStorage> filter;
    EXPECT_EQ(CreateStorageFilter(Patterns{"*"}, nullptr, filter.Ref()), ozu::eInvalidArgument);
    EXPECT_EQ(CreateStorageFilter(Patterns{"*"}, &inner, nullptr), ozu::eInvalidArgument);
}

}  // namespace
}  // namespace qel::tools::storage_filter
