#include "platform/meta_info/meta_info_registry.h"

#include <gtest/gtest.h>

#include <tuple>

#include "ozu/meta/describe.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "platform/root_locator/root_locator.h"

namespace {

struct First {
    uint32_t value = 0;
};
struct Second {
    uint32_t value = 0;
};

}  // namespace

template <>
struct ozu::meta::Described<First> {
    static constexpr ozu::types::serid_t kId = 0x0E32DD43;
    static constexpr const char* kName = "First";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(First, value)};
};
template <>
struct ozu::meta::Described<Second> {
    static constexpr ozu::types::serid_t kId = 0xE81B1607;
    static constexpr const char* kName = "Second";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(Second, value)};
};

namespace platform {
namespace {

TEST(MetaInfoRegistryTest, AnswersBothInterfacesFromOneTable) {
    ozu::objptr_t<RootLocator> root;
    ASSERT_EQ(CreateRootLocator(root.Ref()), ozu::sOk);
    ASSERT_EQ(AddMetaInfoServices(*root), ozu::sOk);
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    ozu::objptr_t<ozu::IMetaInfoLookup> lookup;
    ASSERT_EQ(ozu::GetInterface(root, provider.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(root, lookup.Ref()), ozu::sOk);

    const ozu::SerObjMetaInfo& first = ozu::meta::MetaInfoOf<First>();
    ozu::SerObjMetaInfo impostor = ozu::meta::MetaInfoOf<Second>();
    impostor.id = first.id;
    const ozu::SerObjMetaInfo twin = first;  // as another module describes it
    struct Case {
        const char* name;
        const ozu::SerObjMetaInfo* info;
        result_t result;
    } registrations[] = {
        {"new", &first, ozu::sOk},
        {"again", &first, ozu::sFalse},
        {"the same record from another module", &twin, ozu::sFalse},
        {"another record under a taken id", &impostor, ozu::eAlreadyExists},
        {"null", nullptr, ozu::eInvalidArgument},
    };
    for (const Case& c : registrations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(provider->RegisterMetaInfo(c.info), c.result);
    }

    const ozu::SerObjMetaInfo* found = nullptr;
    EXPECT_EQ(lookup->FindMetaInfo(first.id, &found), ozu::sOk);
    EXPECT_EQ(found, &first);
    EXPECT_EQ(provider->GetMetaInfo(first.id, &found), ozu::sOk);
    EXPECT_EQ(found, &first);
    EXPECT_EQ(lookup->FindMetaInfo(ozu::meta::Described<Second>::kId, &found), ozu::eMetaInfoNotFound);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(&ozu::detail::GetSerObjDescriptor(root.get(), first.id), &first);
    EXPECT_THROW(ozu::detail::GetSerObjDescriptor(root.get(), ozu::meta::Described<Second>::kId),
                 ozu::InvalidResultException);
    root->Clear();
}

// A record registered by its source is built on the first lookup of its id, and is told from another
// record by its source's name and size as a built one is.
TEST(MetaInfoRegistryTest, BuildsARecordOnItsFirstLookup) {
    ozu::objptr_t<MetaInfoRegistry> registry;
    ASSERT_EQ(CreateMetaInfoRegistry(registry.Ref()), ozu::sOk);
    static int builds = 0;
    static constexpr ozu::SerObjMetaInfoSource kCounted{ozu::meta::Described<First>::kId, "First",
                                                        sizeof(First), []() -> const ozu::SerObjMetaInfo& {
                                                            ++builds;
                                                            return ozu::meta::MetaInfoOf<First>();
                                                        }};
    ozu::SerObjMetaInfoSource impostor = ozu::meta::kMetaInfoSourceOf<Second>;
    impostor.id = kCounted.id;
    struct Case {
        const char* name;
        const ozu::SerObjMetaInfoSource* source;
        result_t result;
    } registrations[] = {
        {"new", &kCounted, ozu::sOk},
        {"again", &kCounted, ozu::sFalse},
        {"the same record from another module", &ozu::meta::kMetaInfoSourceOf<First>, ozu::sFalse},
        {"another record under a taken id", &impostor, ozu::eAlreadyExists},
        {"null", nullptr, ozu::eInvalidArgument},
    };
    for (const Case& c : registrations) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry->RegisterMetaInfoSource(c.source), c.result);
    }
    EXPECT_EQ(builds, 0);

    const ozu::SerObjMetaInfo* found = nullptr;
    for (int lookup = 0; lookup < 2; ++lookup) {
        EXPECT_EQ(registry->FindMetaInfo(kCounted.id, &found), ozu::sOk);
        EXPECT_EQ(found, &ozu::meta::MetaInfoOf<First>());
    }
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(registry->GetMetaInfo(0x0BADF00D, &found), ozu::eMetaInfoNotFound);
    EXPECT_EQ(found, nullptr);
}

}  // namespace
}  // namespace platform
