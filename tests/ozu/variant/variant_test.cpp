/*
 * Checks a variant type from three sides: the text VariantToString gives, how owned values survive
 * copies, moves and failed allocations, and what a trace stream writes. The text and trace tests
 * walk tables of named cases, and the name is put into the failure message. The ownership tests
 * build their values through one counting allocator held by the fixture, which outlives the
 * variants of the test body and checks on its own destruction that nothing is still held. Locale
 * and time zone belong to the whole process, so tests that set them do it through a stack object
 * that undoes the change.
 */
#include "ozu/variant/variant.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include "ozu/exceptions/exceptions.h"
#include "ozu/meta/describe.h"
#include "ozu/trace/recording_tracer.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/ozu/meta/test_objects.h"

namespace {

// One plain number and one string, so copying it as a structure also has to copy a member that
// owns text.
struct Record {
    uint32_t code = 0;
    ozu::types::string8_t name;
};

}  // namespace

// Gives MetaInfoOf<Record>() the id, name and fields it needs; OwningValues::Structure then uses
// the helper found there to copy a Record. The specialization must stand before the first use of
// MetaInfoOf<Record>(), and it is written outside the test namespaces because it has to sit in a
// scope that encloses ozu::meta.
template <>
struct ozu::meta::Described<Record> {
    static constexpr ozu::types::serid_t kId = 0x0EFA8E31;
    static constexpr const char* kName = "Record";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Record, code), OZU_META_FIELD(Record, name)};
};

namespace ozu::types {
namespace {

using ozu::testing::CountedObject;
using ozu::testing::CountingAllocator;
using VT = VariantType;

// Sets the zone and the locale for the duration of one test.
class LocaleAndZone {
public:
    // With a null locale, setlocale only reports the current one. The string it returns may be
    // overwritten by the next call, so it is copied into m_locale before the body sets the new
    // locale.
    LocaleAndZone(const char* locale, const char* zone) : m_locale(std::setlocale(LC_ALL, nullptr)) {
        std::setlocale(LC_ALL, locale);
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // TZ is read by the C library when tzset runs, so the call is repeated after the variable is
    // removed; otherwise later tests could still convert times with this test's zone.
    ~LocaleAndZone() {
        std::setlocale(LC_ALL, m_locale.c_str());
        ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_locale;
};

// Makes a Bool variant whose storage holds exactly the given byte. Passing 255 to Make as a bool
// would turn it into 1 first, so the byte is written over the stored false instead.
variant_t Bool(uint8_t byte) {
    variant_t v = variant_t::Make<VT::Bool>(false);
    reinterpret_cast<unsigned char&>(v.Get<VT::Bool>()) = byte;
    return v;
}

TEST(VariantToStringTest, WritesTheTextOfEachTextualCode) {
    LocaleAndZone settings("C.UTF-8", "UTC");
    // The tick count whose text is midnight of 1970-01-01. A second is 10000000 ticks, so adding
    // 86461 seconds, a day and 61 seconds, gives 1970-01-02 00:01:01. Taking away 5000000 ticks
    // still prints 00:00:00: the half second is cut toward the epoch, not down to 23:59:59 of the
    // day before.
    const int64_t epoch = 116444736000000000;
    // The literal with the invalid byte is split after \xFF because a hex escape takes in every
    // hex digit that follows, and b is one. A byte that cannot be decoded becomes one question
    // mark, also when it is a lead byte at the end of the text, while the complete pair \xC3\xA9
    // passes unchanged.
    struct Case {
        const char* name;
        variant_t value;
        std::string text;
    } cases[] = {
        {"false", Bool(0), "No"},
        {"true", Bool(1), "Yes"},
        {"byte 255", Bool(255), "Yes"},
        {"int32 -1", variant_t::Make<VT::Int32>(-1), "-1"},
        {"uint32 max", variant_t::Make<VT::UInt32>(0xFFFFFFFFu), "4294967295"},
        {"uint64 max", variant_t::Make<VT::UInt64>(std::numeric_limits<uint64_t>::max()),
         "18446744073709551615"},
        {"int64 min", variant_t::Make<VT::Int64>(std::numeric_limits<int64_t>::min()),
         "-9223372036854775808"},
        {"epoch", variant_t::Make<VT::DateTime>(epoch), "1970-01-01 00:00:00"},
        {"half a second before the epoch", variant_t::Make<VT::DateTime>(epoch - 5000000),
         "1970-01-01 00:00:00"},
        {"a later time", variant_t::Make<VT::DateTime>(epoch + 10000000LL * 86461), "1970-01-02 00:01:01"},
        {"narrow text", variant_t::Make<VT::String8>("plain"), "plain"},
        {"invalid byte",
         variant_t::Make<VT::String8>("a\xFF"
                                      "b"),
         "a?b"},
        {"cut sequence", variant_t::Make<VT::String8>("a\xC3"), "a?"},
        {"two-byte character", variant_t::Make<VT::String8>("\xC3\xA9"), "\xC3\xA9"},
        {"utf-16 text", variant_t::Make<VT::String16>(u"caf\u00E9"), "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VariantToString(c.value), c.text);
    }
}

TEST(VariantToStringTest, LocalTimeFollowsTheZone) {
    // EST5 is a POSIX zone five hours behind UTC with no summer time, so midnight of 1970-01-01
    // becomes 19:00 on the day before.
    LocaleAndZone settings("C", "EST5");
    EXPECT_EQ(VariantToString(variant_t::Make<VT::DateTime>(116444736000000000)), "1969-12-31 19:00:00");
}

TEST(VariantToStringTest, RefusesCodesWithoutText) {
    // The object, the blob and the bytes are declared before the table, so they outlive the
    // variants that refer to them.
    CountedObject object;
    blob_t blob;
    const unsigned char bytes[] = {1, 2};
    // Being a number is not enough to have a text: Int8 and Double are refused although Int32 and
    // UInt64 are written. Pointer codes are refused whatever they point to.
    struct Case {
        const char* name;
        variant_t value;
    } cases[] = {
        {"empty", variant_t()},
        {"null", variant_t::Make<VT::Null>()},
        {"int8", variant_t::Make<VT::Int8>(int8_t{1})},
        {"double", variant_t::Make<VT::Double>(1.5)},
        {"interface", variant_t::Make<VT::Object>(&object)},
        {"byte range", variant_t::Make<VT::ByteRange>(bytes, bytes + 2)},
        {"structure", variant_t::Make<VT::Struct>()},
        {"blob", variant_t::Make<VT::Blob>()},
        {"pointer to int32", variant_t::Make<VT::Pointer + VT::Int32>(static_cast<const void*>(bytes))},
        {"pointer to blob", variant_t::Make<VT::BlobPointer>(static_cast<const void*>(&blob))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            VariantToString(c.value);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // below and fails the test by itself.
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Unknown type in VariantToString");
        }
    }
}

TEST(VariantToStringTest, TimeErrorsNameTheTickCount) {
    LocaleAndZone settings("C", "UTC");
    // The lower limit lies between -1 and -2: -1 and 0 are still converted, -2 is the first value
    // refused.
    EXPECT_NO_THROW(VariantToString(variant_t::Make<VT::DateTime>(int64_t{-1})));
    EXPECT_NO_THROW(VariantToString(variant_t::Make<VT::DateTime>(int64_t{0})));
    try {
        VariantToString(variant_t::Make<VT::DateTime>(int64_t{-2}));
        ADD_FAILURE() << "no exception";
    } catch (const ozu::datetime::TimeSystemError& e) {
        // The message shows the tick count as an unsigned 64-bit number, so -2 reads as 2^64 - 2 =
        // 18446744073709551614.
        EXPECT_EQ(e.Message(), u"Invalid utc timestamp for posix platform 18446744073709551614");
        EXPECT_EQ(e.GetResult(), eInvalidArgument);
    }
}

// A value of every owning code, built through one counting allocator, and the checks that its copies
// hold the same value.
class OwningValues : public ::testing::Test {
protected:
    variant_t Text8(const char* text) {
        return variant_t::Make<VT::String8>(text, abi_v1_allocator(&m_allocator));
    }
    variant_t Text16(const char16_t* text) {
        return variant_t::Make<VT::String16>(text, abi_v1_allocator(&m_allocator));
    }
    variant_t Blob(std::initializer_list<uint8_t> bytes) {
        return variant_t::Make<VT::Blob>(bytes, abi_v1_allocator(&m_allocator));
    }
    // Builds a Struct variant holding a copy of a local Record. The copy is made in memory from
    // m_allocator, so it stays valid after the local is gone.
    variant_t Structure(uint32_t code, const char* name) {
        Record record{code, string8_t(name)};
        const SerObjMetaInfo& meta = ozu::meta::MetaInfoOf<Record>();
        // attach receives a bare allocator pointer along with the copy, so the reference the
        // structure later gives back is taken here. Without it, the count checked when m_allocator
        // is destroyed would not balance.
        m_allocator.AddRef();
        variant_t v = variant_t::Make<VT::Struct>();
        v.Get<VT::Struct>().attach(meta.helper->CreateCopy(&record, &m_allocator), &meta, &m_allocator);
        return v;
    }

    // Reduces a variant to a text, so two variants can be compared with EXPECT_EQ and a failure
    // shows both. Narrow strings, blobs and structures show their content; a UTF-16 string shows
    // only its length, an object only its kind, and the remaining codes only their number.
    // Structure(7, "n") gives "struct:7n", and a structure without an object gives "struct:none".
    static std::string Describe(const variant_t& v) {
        switch (v.Type()) {
            case VT::String8:
                return std::string("s8:") + v.Get<VT::String8>().c_str();
            case VT::String16:
                return "s16:" + std::to_string(v.Get<VT::String16>().size());
            case VT::Blob:
                return "blob:" + std::string(v.Get<VT::Blob>().begin(), v.Get<VT::Blob>().end());
            case VT::Struct: {
                const auto* record = static_cast<const Record*>(v.Get<VT::Struct>().get());
                return record == nullptr ? "struct:none"
                                         : "struct:" + std::to_string(record->code) + record->name.c_str();
            }
            case VT::Object:
                return "object";
            default:
                return "code " + std::to_string(v.Type());
        }
    }

    CountingAllocator m_allocator;
    CountedObject m_object;
};

TEST_F(OwningValues, CopiesAndAssignmentsKeepValuesAndGiveEverythingBack) {
    // The eight makers cover short and long narrow text, values that own storage, a counted
    // reference, a plain number and the empty variant. Two calls of one maker give separate values
    // with the same description.
    const std::function<variant_t()> makers[] = {
        [&] { return Text8("short"); },
        [&] { return Text8("a text longer than the inline buffer"); },
        [&] { return Text16(u"a longer UTF-16 text"); },
        [&] {
            return Blob({'x', 'y', 'z'});
        },
        [&] { return Structure(7, "a name longer than fifteen bytes"); },
        [&] { return variant_t::Make<VT::Object>(&m_object); },
        [&] { return variant_t::Make<VT::UInt32>(5u); },
        [&] { return variant_t(); },
    };
    for (const auto& make : makers) {
        const variant_t source = make();
        SCOPED_TRACE(Describe(source));
        {
            const variant_t copy(source);
            EXPECT_EQ(copy.Type(), source.Type());
            EXPECT_EQ(Describe(copy), Describe(source));
        }
        // Assigns the source over a target of each kind, its own included, which makes 64 pairs
        // for the copy and 64 for the move. The move takes from a fresh copy, so the source stays
        // intact for the next round.
        for (const auto& other : makers) {
            variant_t target = other();
            target = source;
            EXPECT_EQ(Describe(target), Describe(source));
            variant_t moved = other();
            variant_t from(source);
            moved = std::move(from);
            EXPECT_EQ(Describe(moved), Describe(source));
            EXPECT_EQ(from.Type(), source.Type()) << "a moved-from variant keeps its code";
        }
        // Assigning a variant to itself must not release the value before reading it. Writing
        // *&self keeps compilers from warning about a plain self-assignment or self-move.
        variant_t self = make();
        self = *&self;
        EXPECT_EQ(Describe(self), Describe(source));
        self = std::move(*&self);
        EXPECT_EQ(Describe(self), Describe(source));
    }
    // The variants made in the loop are gone by now, so only the reference the object started with
    // may be left.
    EXPECT_EQ(m_object.m_references, 1u);
    // CountingAllocator checks on destruction that every block and reference came back.
}

TEST_F(OwningValues, InterfaceReferencesAreCounted) {
    {
        // The object starts with one reference and the variant adds a second. A copy adds a third
        // for as long as it lives, whereas a move hands the reference over, leaving the count at 2
        // and the source with a null pointer.
        variant_t held = variant_t::Make<VT::Object>(&m_object);
        EXPECT_EQ(m_object.m_references, 2u);
        {
            variant_t copy(held);
            EXPECT_EQ(m_object.m_references, 3u);
        }
        EXPECT_EQ(m_object.m_references, 2u);
        variant_t moved;
        moved = std::move(held);
        EXPECT_EQ(m_object.m_references, 2u);
        EXPECT_EQ(held.Get<VT::Object>(), nullptr);
    }
    EXPECT_EQ(m_object.m_references, 1u);
}

TEST_F(OwningValues, MovedFromSourcesAreLeftEmpty) {
    variant_t text = Text8("a text longer than the inline buffer");
    // The same target is used throughout, so each move meets what the one before left: first an
    // empty variant, then a string, then a structure, and at last a blob. That history decides
    // what the blob sources get back.
    variant_t target;
    target = std::move(text);
    EXPECT_EQ(text.Type(), VT::String8);
    EXPECT_EQ(text.Get<VT::String8>().size(), 0u);
    // A capacity of 15 is that of the inline buffer: the string's heap block went to the target,
    // while the source keeps its allocator and can be filled again.
    EXPECT_EQ(text.Get<VT::String8>().capacity(), 15u);
    EXPECT_EQ(text.Get<VT::String8>().get_allocator().get(), &m_allocator);

    variant_t structure = Structure(1, "n");
    target = std::move(structure);
    EXPECT_EQ(structure.Type(), VT::Struct);
    EXPECT_EQ(structure.Get<VT::Struct>().get(), nullptr);

    variant_t blob = Blob({1, 2, 3});
    target = std::move(blob);
    EXPECT_EQ(blob.Get<VT::Blob>().data(), nullptr) << "another code before: the source keeps no storage";

    variant_t other = Blob({4, 5});
    // Taken before the move, because afterwards this storage belongs to the source. When both
    // sides are blobs they exchange storage, and the source is then cut to size 0.
    const uint8_t* former = target.Get<VT::Blob>().data();
    target = std::move(other);
    EXPECT_EQ(other.Get<VT::Blob>().data(), former) << "both blobs: the source takes the former storage";
    EXPECT_EQ(other.Get<VT::Blob>().size(), 0u);
    EXPECT_EQ(Describe(target), "blob:\x04\x05");
}

TEST_F(OwningValues, EmptyBlobCopyAllocatesNothing) {
    const variant_t empty = variant_t::Make<VT::Blob>(abi_v1_allocator(&m_allocator));
    // Read after the empty blob is made, so the comparison covers the copy alone. The copy still
    // takes over the allocator, although it asks it for nothing.
    const int before = m_allocator.m_allocations;
    const variant_t copy(empty);
    EXPECT_EQ(m_allocator.m_allocations, before);
    EXPECT_EQ(copy.Get<VT::Blob>().data(), nullptr);
    EXPECT_EQ(copy.Get<VT::Blob>().capacity(), 0u);
    EXPECT_EQ(copy.Get<VT::Blob>().get_allocator().get(), &m_allocator);
}

TEST_F(OwningValues, FailedCopyOverAnotherCodeLeavesTheTargetEmpty) {
    variant_t target = Blob({1, 2, 3});
    const variant_t text = Text8("a text longer than the inline buffer");
    // Set only after both values exist, so the failure hits the assignment. The text has to be
    // longer than the inline buffer, since a short one would need no allocation and nothing would
    // throw.
    m_allocator.FailNext(1);
    EXPECT_THROW(target = text, std::bad_alloc);
    // With different codes the old value is destroyed before the new one is built, so a failure
    // cannot bring it back and the variant ends as Empty.
    EXPECT_EQ(target.Type(), VT::Empty);
    EXPECT_EQ(m_allocator.m_blocks.size(), 1u) << "the blob's storage was given back, the text's is left";
}

TEST_F(OwningValues, FailedCopyBetweenBlobsKeepsTheTarget) {
    variant_t target = Blob({1, 2, 3});
    const variant_t source = Blob({4, 5});
    // The two source bytes would fit into the three the target holds, yet the assignment still
    // allocates. The new storage is obtained before the old is given up, so a failure leaves the
    // target's bytes as they were.
    m_allocator.FailNext(1);
    EXPECT_THROW(target = source, std::bad_alloc);
    EXPECT_EQ(Describe(target), "blob:\x01\x02\x03");
}

// The trace text of each code, written into a stream over a recording record.
TEST(VariantTraceTest, WritesEachCode) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    blob_t blob(bytes, 2);
    const int32_t number = -5;
    // The trace form differs from VariantToString: a Bool is 1 instead of Yes, a time is its bare
    // tick count, and no code is refused. Bytes are written as two lowercase hex digits each, so
    // 0x0A 0xFF gives 0aff. A pointer is written as the value it points to, and a default-made
    // pointer to a structure gives the same fixed text as the structure itself.
    struct Case {
        const char* name;
        variant_t value;
        std::string text;
    } cases[] = {
        {"empty", variant_t(), "{empty}"},
        {"null", variant_t::Make<VT::Null>(), "{null}"},
        {"bool", variant_t::Make<VT::Bool>(true), "1"},
        {"int8", variant_t::Make<VT::Int8>(int8_t{-3}), "-3"},
        {"int64", variant_t::Make<VT::Int64>(int64_t{-4}), "-4"},
        {"uint16", variant_t::Make<VT::UInt16>(uint16_t{65535}), "65535"},
        {"time", variant_t::Make<VT::DateTime>(int64_t{42}), "42"},
        {"narrow text", variant_t::Make<VT::String8>("abc"), "abc"},
        {"utf-16 text", variant_t::Make<VT::String16>(u"\u00E9"), "\xC3\xA9"},
        {"byte range", variant_t::Make<VT::ByteRange>(bytes, bytes + 2), "0aff"},
        {"empty range", variant_t::Make<VT::ByteRange>(), "{empty}"},
        {"blob", variant_t::Make<VT::Blob>(blob), "0aff"},
        {"structure", variant_t::Make<VT::Struct>(), "{serializable structure}"},
        {"pointer to empty", variant_t::Make<VT::Pointer>(), "{empty}"},
        {"pointer to int32", variant_t::Make<VT::Pointer + VT::Int32>(static_cast<const void*>(&number)),
         "-5"},
        {"pointer to blob", variant_t::Make<VT::BlobPointer>(static_cast<const void*>(&blob)), "0aff"},
        {"pointer to structure", variant_t::Make<VT::Pointer + VT::Struct>(), "{serializable structure}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tracer, record and stream are new for each case, so no text carries over. They are
        // declared in this order because the record refers to the tracer and the stream to the
        // record, and destruction runs the other way round.
        ozu::RecordingTracer tracer;
        ozu::detail::TraceRecord record;
        ozu::detail::TraceStream stream(ozu::detail::BeginTrace(record, &tracer, 700));
        stream << c.value;
        EXPECT_EQ(stream.Text(), c.text);
        stream.Submit();
    }
}

}  // namespace
}  // namespace ozu::types
