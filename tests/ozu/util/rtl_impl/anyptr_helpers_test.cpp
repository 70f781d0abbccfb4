/*
 * Exercises structure holders, their checked cast, the search for meta information and the
 * type-erased vector helper, with fakes as the services. Two small described structures supply the
 * meta information, and Holder wraps one of them in an allocated copy. Failures are provoked by
 * making CountingAllocator fail or by withholding an interface from the locator. Allocators are
 * declared before the holders that use them, so they are destroyed last, once blocks and
 * references should have come back.
 */
#include "ozu/util/rtl_impl/anyptr_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "ozu/util/rtl_impl/ser_vector_helper.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"

namespace {

struct Settings {
    uint32_t level = 0;
    ozu::types::string8_t name;
};

struct OtherSettings {
    uint32_t value = 0;
};

}  // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// enclosing its template, and it must precede the first use of Described<Settings>. Structures are
// told apart by kId, so the two ids here must differ.
template <>
struct ozu::meta::Described<Settings> {
    static constexpr ozu::types::serid_t kId = 0x6009A125;
    static constexpr const char* kName = "Settings";
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(Settings, level), OZU_META_FIELD(Settings, name)};
};

template <>
struct ozu::meta::Described<OtherSettings> {
    static constexpr ozu::types::serid_t kId = 0x1234ABCD;
    static constexpr const char* kName = "OtherSettings";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(OtherSettings, value)};
};

namespace ozu {
namespace {

using testing::CountingAllocator;

// A meta-information service over a fixed table; Lookup and Provider may each be withheld.
class TestMetaInfo final : public IMetaInfoLookup, public IMetaInfoProvider {
public:
    // Only counts: the service lives on the test's stack, so reaching zero deletes nothing and
    // LookupTest can still read the counter. One override serves both base interfaces.
    uint32_t AddRef() override { return ++m_references; }
    uint32_t Release() override { return --m_references; }
    result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
    result_t FindMetaInfo(types::serid_t id, const SerObjMetaInfo** out) override {
        return Get(m_lookup, id, out);
    }
    result_t RegisterMetaInfo(const SerObjMetaInfo* info) override {
        m_provided[info->id] = info;
        return sOk;
    }
    result_t RegisterMetaInfoSource(const SerObjMetaInfoSource* source) override {
        return RegisterMetaInfo(&source->build());
    }
    result_t GetMetaInfo(types::serid_t id, const SerObjMetaInfo** out) override {
        return Get(m_provided, id, out);
    }

    // Public so that a test can fill one table and not the other, which shows which interface gave
    // the answer. The pointers are not owned.
    std::map<types::serid_t, const SerObjMetaInfo*> m_lookup;
    std::map<types::serid_t, const SerObjMetaInfo*> m_provided;
    uint32_t m_references = 0;

private:
    static result_t Get(const std::map<types::serid_t, const SerObjMetaInfo*>& table, types::serid_t id,
                        const SerObjMetaInfo** out) {
        const auto found = table.find(id);
        *out = found == table.end() ? nullptr : found->second;
        // A miss gives both a null pointer and an error. The result is taken from the pointer, so
        // a null stored in the table would count as a miss too.
        return *out != nullptr ? sOk : eMetaInfoNotFound;
    }
};

any_struct_t Holder(CountingAllocator& allocator, uint32_t level, const char* name) {
    const Settings value{level, types::string8_t(name)};
    const SerObjMetaInfo& meta = meta::MetaInfoOf<Settings>();
    // attach takes over one allocator reference instead of adding its own, so one is added here
    // for the holder to give back.
    allocator.AddRef();
    any_struct_t holder;
    holder.attach(meta.helper->CreateCopy(&value, &allocator), &meta, &allocator);
    return holder;
}

// Casts with no check of id or null, so the holder must be known to contain Settings;
// anydescrptr_cast is the checked way.
const Settings& Held(const any_struct_t& holder) {
    return *static_cast<const Settings*>(holder.get());
}

TEST(HolderTest, AssignmentCopiesThroughTheRightAllocator) {
    CountingAllocator first;
    CountingAllocator second;
    {
        const any_struct_t source = Holder(first, 7, "a name longer than the inline buffer");
        any_struct_t copy(source);
        EXPECT_EQ(copy.allocator(), &first);
        EXPECT_EQ(Held(copy).level, 7u);
        EXPECT_NE(copy.get(), source.get());

        // Given a second argument, assign copies through that allocator and not the source's. It
        // takes the reference added on the next line and nulls the caller's pointer.
        IAllocator* supplied = &second;
        second.AddRef();
        any_struct_t other;
        other.assign(source, supplied);
        EXPECT_EQ(supplied, nullptr) << "the supplied reference is taken over";
        EXPECT_EQ(other.allocator(), &second);
        EXPECT_TRUE(second.Owns(other.get()));
        EXPECT_EQ(Held(other).name, "a name longer than the inline buffer");

        // Assigning an empty holder drops only the object, while a holder copy-constructed from it
        // has no meta information or allocator either.
        const any_struct_t empty;
        other.assign(empty);
        EXPECT_EQ(other.get(), nullptr);
        EXPECT_EQ(other.meta(), &meta::MetaInfoOf<Settings>()) << "meta information and allocator stay";
        EXPECT_EQ(other.allocator(), &second);

        const any_struct_t fromEmpty(empty);
        EXPECT_EQ(fromEmpty.get(), nullptr);
        EXPECT_EQ(fromEmpty.meta(), nullptr);
        EXPECT_EQ(fromEmpty.allocator(), nullptr);
    }
    // CountingAllocator checks that every block and reference came back.
}

TEST(HolderTest, FailedCopiesLeaveNothingBehind) {
    CountingAllocator allocator;
    {
        const any_struct_t source = Holder(allocator, 1, "n");
        // The failure hits the allocation made by the copy constructor. The count must then be 1,
        // the reference held by source, so a failed copy has to give back any it took.
        allocator.FailNext(1);
        EXPECT_THROW(any_struct_t copy(source), std::bad_alloc);
        EXPECT_EQ(allocator.m_references, 1u);

        any_struct_t target = Holder(allocator, 2, "kept");
        // target must stay at level 2, so the new copy has to succeed before the old object is
        // released.
        allocator.FailNext(1);
        EXPECT_THROW(target = source, std::bad_alloc);
        EXPECT_EQ(Held(target).level, 2u) << "a failed assignment keeps the previous object";

        any_struct_t pointing;
        Settings local{3, types::string8_t("x")};
        // With a null allocator the holder merely points at local, and copying it throws without
        // any FailNext.
        pointing.attach(&local, &meta::MetaInfoOf<Settings>(), nullptr);
        EXPECT_THROW(any_struct_t copy(pointing), std::bad_alloc) << "no allocator to copy through";
    }
}

TEST(CastTest, ChecksTheStructureId) {
    CountingAllocator allocator;
    {
        const any_struct_t settings = Holder(allocator, 5, "n");
        EXPECT_EQ(anydescrptr_cast<Settings>(settings)->level, 5u);
        const any_struct_t empty;
        // Two mismatches must give the same exception: a holder with another structure's id, and
        // an empty one.
        for (const any_struct_t* holder : {&settings, &empty}) {
            try {
                if (holder == &settings) {
                    anydescrptr_cast<OtherSettings>(*holder);
                } else {
                    anydescrptr_cast<Settings>(*holder);
                }
                ADD_FAILURE() << "no exception";
            } catch (const InvalidArgumentException& e) {
                EXPECT_EQ(e.Message(), u"Containted serializable doesn`t match the requested one");
                EXPECT_EQ(e.GetResult(), eInvalidArgument);
                EXPECT_STREQ(e.File(), "ozu/util/rtl_impl/anyptr_helpers");
                // The place carried by the exception is part of the expectation, so this number
                // has to follow what the cast reports.
                EXPECT_EQ(e.Line(), 75);
            }
        }
    }
}

TEST(LookupTest, TriesLookupThenProvider) {
    const SerObjMetaInfo& settings = meta::MetaInfoOf<Settings>();
    const SerObjMetaInfo& other = meta::MetaInfoOf<OtherSettings>();
    TestMetaInfo service;
    service.m_lookup[settings.id] = &settings;
    service.m_provided[other.id] = &other;
    vorn_test::FakeLocator locator;
    locator.Offer<IMetaInfoLookup>(&service).Offer<IMetaInfoProvider>(&service);

    EXPECT_EQ(&detail::GetSerObjDescriptor(&locator, settings.id), &settings);
    EXPECT_EQ(&detail::GetSerObjDescriptor(&locator, other.id), &other) << "unknown to the lookup";
    // The order of the cases matters: nothing offers the provider again once it is refused, so the
    // case that needs it runs first. With it, the error is the one Get returns for a miss.
    struct Case {
        bool withProvider;
        types::serid_t id;
        const char16_t* message;
        int line;
        result_t result;
    } cases[] = {
        {true, 0x55555555, u"This structure is not registered at meta info provider", 43, eMetaInfoNotFound},
        {false, 0x55555555, u"No meta info provider", 41, eNoInterface},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        if (!c.withProvider) {
            locator.Refuse<IMetaInfoProvider>();
        }
        try {
            detail::GetSerObjDescriptor(&locator, c.id);
            ADD_FAILURE() << "no exception";
        } catch (const InvalidResultException& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.GetResult(), c.result);
            EXPECT_EQ(e.Line(), c.line);
        }
    }
    EXPECT_EQ(service.m_references, 0u) << "every reference taken was given back";
}

TEST(MakeAnyStructTest, CopiesThroughTheLocatorsAllocator) {
    CountingAllocator allocator;
    TestMetaInfo service;
    service.m_provided[meta::Described<Settings>::kId] = &meta::MetaInfoOf<Settings>();
    vorn_test::FakeLocator locator;
    // No allocator is offered yet, so the first call must fail with eNoInterface; the same locator
    // works once one is added.
    locator.Offer<IMetaInfoProvider>(&service);
    const Settings value{9, types::string8_t("value")};
    try {
        qel::tools::MakeAnyStruct(&locator, value);
        ADD_FAILURE() << "no exception";
    } catch (const CheckResultFailedException& e) {
        EXPECT_STREQ(e.File(), "qel_common/export/qel_common/tools_03");
        EXPECT_EQ(e.Line(), 32);
        EXPECT_EQ(e.GetResult(), eNoInterface);
    }
    locator.Offer<IAllocator>(&allocator);
    {
        const any_struct_t holder = qel::tools::MakeAnyStruct(&locator, value);
        EXPECT_TRUE(allocator.Owns(holder.get()));
        EXPECT_EQ(Held(holder).name, "value");
        EXPECT_EQ(anydescrptr_cast<Settings>(holder)->level, 9u);
        // Settings is registered, so only the allocation fails here. OtherSettings is absent from
        // the provider's table and fails on its meta information instead.
        allocator.FailNext(1);
        EXPECT_THROW(qel::tools::MakeAnyStruct(&locator, value), std::bad_alloc);
        EXPECT_THROW(qel::tools::MakeAnyStruct(&locator, OtherSettings{}), InvalidResultException);
    }
}

TEST(SerVectorHelperTest, ReachesVectorsWithoutKnowingTheirType) {
    const SerVectorHelper& bytes = SerVectorHelperImpl<types::blob_t>::Instance();
    types::blob_t blob{1, 2, 3};
    // The helper receives the vector as an untyped address. Growing from 3 to 10 keeps 1, 2, 3 and
    // adds seven zeros, and shrinking back cuts off the tail.
    EXPECT_EQ(bytes.Resize(&blob, 10), sOk);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()),
              (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bytes.Resize(&blob, 3), sOk);
    EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), (std::vector<uint8_t>{1, 2, 3}));
    uint32_t count = 9;
    void* item = nullptr;
    const SerObjMetaInfo* meta = nullptr;
    uint32_t size = 0;
    // The helper calls run from top to bottom while the table is being filled, and the loop only
    // compares their results. With 3 bytes, index 2 is the last one accepted and index 3 is
    // refused.
    struct Case {
        const char* name;
        result_t result;
        result_t expected;
    } cases[] = {
        {"resize null", bytes.Resize(nullptr, 1), eInvalidArgument},
        {"size", bytes.GetSize(&blob, &count), sOk},
        {"size without out", bytes.GetSize(&blob, nullptr), eInvalidArgument},
        {"last item", bytes.GetItem(&blob, 2, &item), sOk},
        {"item at the count", bytes.GetItem(&blob, 3, &item), eInvalidArgument},
        {"bytes are not described", bytes.GetItemDescriptor(&meta), eNotFound},
        {"item size", bytes.GetItemSize(&size), sOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, c.expected);
    }
    EXPECT_EQ(count, 3u);
    // Still the address of index 2, so the refused request for index 3 made after it left item
    // alone.
    EXPECT_EQ(item, blob.data() + 2);
    EXPECT_EQ(size, 1u);

    const SerVectorHelper& records = SerVectorHelperImpl<types::vector_t<Settings>>::Instance();
    types::vector_t<Settings> empty;
    // count holds 3 from the bytes, so reading 0 proves that an empty vector still writes its
    // size.
    EXPECT_EQ(records.GetSize(&empty, &count), sOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records.GetItemDescriptor(&meta), sOk);
    EXPECT_EQ(meta, &meta::MetaInfoOf<Settings>());
    EXPECT_EQ(records.Resize(&empty, 2), sOk);
    EXPECT_EQ(empty.size(), 2u);
}

}  // namespace
}  // namespace ozu
