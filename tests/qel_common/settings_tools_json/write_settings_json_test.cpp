/*
 * Checks how WriteSettingsJson turns settings into styled JSON text on a stream. Most tests put a
 * fake serializer into a locator laid over the fixture's services; it writes chosen values
 * straight into the storage tree, so the expected text shows what happens to each kind of value
 * and name after serialization. One test runs a registered record through the services' own
 * serializer. The last one makes one step fail at a time and expects that step's code in an
 * exception and nothing in the stream.
 */
#include <gtest/gtest.h>
#include <json/reader.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "ozu/exceptions/exceptions.h"
#include "ozu/storage/json_storage.h"
#include "platform/storage/storage_tree.h"
#include "qel_common/settings_tools_json/settings_tools_json.h"
#include "tests/qel_common/settings_tools/probe_settings.h"
#include "tests/qel_common/settings_tools/settings_services.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel::tools::json {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;
using Fill = std::function<result_t(ozu::IStorage*)>;

// Writes into the node what the test gives instead of a structure's fields.
class FakeSerializer final : public vorn_test::StackObject<ozu::IStorageSerializer2> {
public:
    explicit FakeSerializer(Fill fill) : m_fill(std::move(fill)) {}

    // Ignores the structure and hands the node to the fill function. The fill's result becomes the
    // serializer's result, which is how a test makes serialization fail.
    result_t Serialize(const ozu::anydescrptr_t&, ozu::IStorage* node, uint32_t flags, void*) override {
        flagsSeen = flags;
        return m_fill(node);
    }
    result_t Deserialize(ozu::any_struct_t&, ozu::IStorage*, uint32_t,
                         ozu::IStorageSerializerError**) override {
        return ozu::eNotImplemented;
    }

    // Zero until Serialize runs, so comparing it with the expected flags also proves that the
    // serializer was called.
    uint32_t flagsSeen = 0;

private:
    Fill m_fill;
};

// A JSON storage factory that fails, or that makes trees written in another format.
class OtherStorageFactory final : public vorn_test::StackObject<ozu::IJsonStorageFactory> {
public:
    explicit OtherStorageFactory(result_t result) : m_result(result) {}

    result_t CreateStorage(ozu::IIO* io, uint32_t, void*, ozu::IStorage** root) override {
        // A failing result ends the call before root is touched. With a success code the tree is
        // made by the general storage factory over the same stream, so what a flush writes there
        // is not JSON.
        if (OZU_FAILED(m_result)) {
            return m_result;
        }
        ozu::objptr_t<ozu::IStorageFactory> factory;
        const result_t result = platform::CreateStorageFactory(factory.Ref());
        return OZU_FAILED(result) ? result : factory->CreateStorage(io, 0, "root", root);
    }

private:
    result_t m_result;
};

// Code is given by the caller and T follows from the argument, so the argument must already have
// the type that belongs to the code: 7u for UInt32, int64_t{0} for DateTime.
template <uint32_t Code, class T>
result_t Set(ozu::IStorage* node, const char* name, T value) {
    return node->SetValue(name, variant_t::Make<Code>(value), nullptr);
}

ozu::objptr_t<ozu::IStorage> Append(ozu::IStorage* node, const char* name) {
    ozu::objptr_t<ozu::IStorage> child;
    EXPECT_EQ(node->AppendNode(name, child.Ref()), ozu::sOk);
    return child;
}

// Comparing parsed values leaves out spacing and the order of keys, but not types: in Json::Value
// a quoted "5" differs from 5, and 2.0 differs from 2.
Json::Value Parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

class WriteSettingsJsonTest : public ::testing::Test {
protected:
    // The JSON that the serializer's tree comes out as.
    std::string Write(Fill fill) {
        // The serializer is declared before the locator that points to it, so it is destroyed
        // after it. The empty structure passed below is enough, because the fake never looks at
        // it.
        FakeSerializer serializer(std::move(fill));
        vorn_test::FakeLocator locator(m_services.Locator());
        locator.Offer<ozu::IStorageSerializer2>(&serializer);
        std::ostringstream stream;
        EXPECT_EQ(WriteSettingsJson(&locator, ozu::any_struct_t(), stream), ozu::sOk);
        EXPECT_EQ(serializer.flagsSeen, 5u);
        return stream.str();
    }

    qel::testing::SettingsServices m_services;
};

// unique_id 7, a truth value, -1 and 2.5 of settings outside the setting names and a hidden member.
result_t Example(ozu::IStorage* root) {
    // Only the result of the last Set is returned and becomes the result of the serialization.
    Set<VariantType::UInt32>(root, "unique_id", 7u);
    Set<VariantType::Bool>(root, "UseScanArea", true);
    Set<VariantType::Int32>(root, "Outside", -1);
    Set<VariantType::Double>(root, "Real", 2.5);
    return Set<VariantType::String8>(root, "nodisplay_Hint", ozu::types::string8_t("x"));
}

TEST_F(WriteSettingsJsonTest, ShowsValuesForPeopleInTheStyledLayout) {
    // The members "unique_id" and "nodisplay_Hint" are gone, and true has become "Yes". The signed
    // -1 comes out as the text of its 32 bits read as unsigned, 2^32 - 1 = 4294967295, while 2.5
    // stays a number. The keys stand in alphabetical order, not in the order of writing.
    EXPECT_EQ(Write(Example),
              "{\n"
              "   \"Outside\" : \"4294967295\",\n"
              "   \"Real\" : 2.5,\n"
              "   \"UseScanArea\" : \"Yes\"\n"
              "}\n");
}

TEST_F(WriteSettingsJsonTest, NormalisesValuesAndRemovesIdentityAtEveryDepth) {
    struct Case {
        const char* what;
        Fill fill;
        const char* json;
    };
    const Case cases[] = {
        {"identity in sections and array elements",
         [](ozu::IStorage* root) {
             const auto section = Append(root, "Section");
             Set<VariantType::UInt32>(section.get(), "unique_id", 1u);
             Set<VariantType::Bool>(section.get(), "nodisplay_x", true);
             Set<VariantType::UInt32>(section.get(), "Key", 5u);
             const auto inner = Append(section.get(), "Inner");
             Set<VariantType::UInt32>(inner.get(), "unique_id", 2u);
             Set<VariantType::Bool>(inner.get(), "Deep", false);
             // A hidden node goes with all it holds, so "Hidden" must not appear either and
             // "Inner" keeps just "Deep".
             Append(Append(inner.get(), "nodisplay_Node").get(), "Hidden");
             const auto list = Append(root, "List");
             // Children named item_0000, item_0001 and so on come out as the elements of an array,
             // without their names. Identity members are removed inside them as well.
             const auto first = Append(list.get(), "item_0000");
             Set<VariantType::UInt32>(first.get(), "unique_id", 3u);
             Set<VariantType::UInt32>(first.get(), "nodisplay_y", 1u);
             Set<VariantType::Bool>(first.get(), "Flag", false);
             const auto second = Append(list.get(), "item_0001");
             Set<VariantType::UInt32>(second.get(), "unique_id", 4u);
             return Set<VariantType::Bool>(second.get(), "Flag", true);
         },
         R"({"Section": {"Key": 5, "Inner": {"Deep": "No"}}, "List": [{"Flag": "No"}, {"Flag": "Yes"}]})"},
        {"truth values",
         [](ozu::IStorage* root) {
             Set<VariantType::Bool>(root, "On", true);
             Set<VariantType::Bool>(root, "Off", false);
             // This name is an exception to Yes and No: its truth value becomes the text "1" or
             // "0", at the top and in a nested section alike.
             Set<VariantType::Bool>(root, "RunMissedStartRules", true);
             return Set<VariantType::Bool>(Append(root, "Nested").get(), "RunMissedStartRules", false);
         },
         R"({"On": "Yes", "Off": "No", "RunMissedStartRules": "1", "Nested": {"RunMissedStartRules": "0"}})"},
        {"setting names",
         [](ozu::IStorage* root) {
             // Under this name a number becomes the name of the value: 3 gives "High". For 9,
             // which has no name, the result is an empty text and not the number.
             Set<VariantType::UInt32>(root, "ScanPriority", 3u);
             return Set<VariantType::UInt32>(Append(root, "Nested").get(), "ScanPriority", 9u);
         },
         R"({"ScanPriority": "High", "Nested": {"ScanPriority": ""}})"},
        {"numbers",
         [](ozu::IStorage* root) {
             // Unsigned values stay numbers up to the widest, so Widest is 4294967295 without
             // quotes. A negative value of 32 bits or fewer becomes quoted text: the 16-bit -2
             // gives 2^32 - 2 = 4294967294. The 64-bit -5000000000 does not fit in 32 bits and
             // stays a negative number.
             Set<VariantType::UInt32>(root, "Count", 5u);
             Set<VariantType::UInt32>(root, "Zero", 0u);
             Set<VariantType::UInt32>(root, "Widest", 4294967295u);
             Set<VariantType::UInt64>(root, "Big", std::numeric_limits<uint64_t>::max());
             Set<VariantType::Int64>(root, "Negative", int64_t{-5000000000});
             Set<VariantType::Int16>(root, "Small", int16_t{-2});
             return Set<VariantType::Double>(root, "Whole", 2.0);
         },
         R"({"Count": 5, "Zero": 0, "Widest": 4294967295, "Big": 18446744073709551615,
             "Negative": -5000000000, "Small": "4294967294", "Whole": 2.0})"},
        {"array elements by their index",
         [](ozu::IStorage* root) {
             const auto numbers = Append(root, "Numbers");
             // Elements written as plain values follow the same rules as named ones: 1 stays a
             // number and -1 becomes the quoted unsigned text.
             Set<VariantType::Int32>(numbers.get(), "item_0000", 1);
             Set<VariantType::Int32>(numbers.get(), "item_0001", -1);
             const auto flags = Append(root, "Flags");
             Set<VariantType::Bool>(flags.get(), "item_0000", true);
             return Set<VariantType::Bool>(flags.get(), "item_0001", false);
         },
         R"({"Numbers": [1, "4294967295"], "Flags": ["Yes", "No"]})"},
        {"texts as they are",
         [](ozu::IStorage* root) {
             // What is stored as text is never converted, whatever it looks like: "0012" keeps its
             // zeros, "true" does not become "Yes", "-1" is not made unsigned, and "3" under
             // ScanPriority does not become "High". The choice depends on the stored type, not on
             // the characters.
             Set<VariantType::String8>(root, "Leading", ozu::types::string8_t("0012"));
             Set<VariantType::String16>(root, "Word", ozu::types::string16_t(u"true"));
             Set<VariantType::String8>(root, "Minus", ozu::types::string8_t("-1"));
             Set<VariantType::String8>(root, "Empty", ozu::types::string8_t(""));
             return Set<VariantType::String8>(root, "ScanPriority", ozu::types::string8_t("3"));
         },
         R"({"Leading": "0012", "Word": "true", "Minus": "-1", "Empty": "", "ScanPriority": "3"})"},
        {"empty lists and sections",
         [](ozu::IStorage* root) {
             // A node that never held anything comes out as an empty list. A section that loses
             // its only member with the identity stays an object, {}, and must not turn into a
             // list.
             Append(root, "Masks");
             return Set<VariantType::UInt32>(Append(root, "Section").get(), "unique_id", 1u);
         },
         R"({"Masks": [], "Section": {}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = Write(c.fill);
        EXPECT_EQ(Parse(text), Parse(c.json)) << text;
        // Stops here on an empty text, because calling back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST_F(WriteSettingsJsonTest, WritesARecordThroughTheSerializer) {
    // This test passes the fixture's locator without a fake, so the probe structure has to be
    // registered there before it can be written.
    ASSERT_EQ(qel::testing::RegisterProbe(m_services.Locator()), ozu::sOk);
    qel::testing::ProbeSettings probe;
    probe.offset = -1;
    probe.items.push_back({ozu::types::string16_t(u"one"), true});
    probe.paths.push_back(ozu::types::string8_t("/tmp"));
    probe.paths.push_back(ozu::types::string8_t("0012"));
    std::ostringstream stream;
    ASSERT_EQ(WriteSettingsJson(m_services.Locator(), m_services.Hold(probe), stream), ozu::sOk);
    // Fields that the test leaves alone, such as Port16 and Ratio, show the probe's initial
    // values. Offset was set to -1 and comes out as unsigned text, and the path "0012" keeps its
    // zeros.
    EXPECT_EQ(stream.str(),
              "{\n"
              "   \"Enabled\" : \"No\",\n"
              "   \"Items\" : [\n"
              "      {\n"
              "         \"Active\" : \"Yes\",\n"
              "         \"Label\" : \"one\"\n"
              "      }\n"
              "   ],\n"
              "   \"Letter\" : \"a\",\n"
              "   \"Offset\" : \"4294967295\",\n"
              "   \"Paths\" : [ \"/tmp\", \"0012\" ],\n"
              "   \"Port16\" : 80,\n"
              "   \"Ratio\" : 0.5,\n"
              "   \"Section\" : {\n"
              "      \"Key\" : 1,\n"
              "      \"Name\" : \"first\",\n"
              "      \"Nested\" : 0\n"
              "   }\n"
              "}\n");
}

TEST_F(WriteSettingsJsonTest, ThrowsTheFailureAndWritesNothing) {
    OtherStorageFactory failing(ozu::eOutOfMemory);
    OtherStorageFactory binary(ozu::sOk);
    // Writes a value before it fails, so the check for an empty stream also covers a tree that was
    // partly filled.
    FakeSerializer refusing([](ozu::IStorage* root) {
        Set<VariantType::UInt32>(root, "Written", 1u);
        return ozu::eInvalidArgument;
    });
    // One DateTime value in the tree is enough to make the write fail; its case expects
    // eNotSupported.
    FakeSerializer timed(
        [](ozu::IStorage* root) { return Set<VariantType::DateTime>(root, "When", int64_t{0}); });
    FakeSerializer plain(Example);
    struct Case {
        const char* what;
        // Changes the locator for one case. The lambdas capture the fakes above by reference, so
        // the fakes have to be declared before the table and outlive the loop.
        std::function<void(vorn_test::FakeLocator&)> arrange;
        result_t result;
    };
    const Case cases[] = {
        {"no JSON storage",
         [&](vorn_test::FakeLocator& l) {
             // A working serializer is offered as well, so that the refused factory is the only
             // thing wrong. The codes differ from case to case, which ties each failure to its own
             // step.
             l.Refuse<ozu::IJsonStorageFactory>(ozu::eNoInterface).Offer<ozu::IStorageSerializer2>(&plain);
         },
         ozu::eNoInterface},
        {"no serializer",
         [&](vorn_test::FakeLocator& l) { l.Refuse<ozu::IStorageSerializer2>(ozu::eNotFound); },
         ozu::eNotFound},
        {"no storage made",
         [&](vorn_test::FakeLocator& l) {
             l.Offer<ozu::IJsonStorageFactory>(&failing).Offer<ozu::IStorageSerializer2>(&plain);
         },
         ozu::eOutOfMemory},
        {"serialization fails",
         [&](vorn_test::FakeLocator& l) { l.Offer<ozu::IStorageSerializer2>(&refusing); },
         ozu::eInvalidArgument},
        {"flush fails", [&](vorn_test::FakeLocator& l) { l.Offer<ozu::IStorageSerializer2>(&timed); },
         ozu::eNotSupported},
        {"no JSON text",
         [&](vorn_test::FakeLocator& l) {
             // Here each step up to the flush succeeds, but the resulting text cannot be read as
             // JSON, and that is reported as eFail.
             l.Offer<ozu::IJsonStorageFactory>(&binary).Offer<ozu::IStorageSerializer2>(&plain);
         },
         ozu::eFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new locator for each case, so that services replaced in one case do not carry over to
        // the next.
        vorn_test::FakeLocator locator(m_services.Locator());
        c.arrange(locator);
        std::ostringstream stream;
        try {
            WriteSettingsJson(&locator, ozu::any_struct_t(), stream);
            // Reached only if the call returns normally. An exception of another type is not
            // caught here and fails the test through gtest.
            ADD_FAILURE() << "no exception";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), c.result);
        }
        // The text may go to the stream only after the last step that can fail; writing it piece
        // by piece would leave a part of it here.
        EXPECT_EQ(stream.str(), "");
    }
}

}  // namespace
}  // namespace qel::tools::json
