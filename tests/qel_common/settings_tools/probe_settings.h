/*
 * Defines three small structures and describes them to the meta-information system, so that the
 * settings model can be tested without a real settings record. Each Described specialization ties
 * the C++ members to the names used for them outside the code. RegisterProbe then hands all three
 * descriptions to the provider found through the service locator; a test calls it before it uses
 * the records through that provider.
 */
#pragma once

// A small settings record for the tests of the settings model: scalars of each checked type at the
// root, a section, an array of structures and an array of scalars.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/settings/scan_scope.h"

namespace qel::testing {

struct ProbeSection {
    uint32_t key = 1;
    ozu::types::string8_t name{"first"};
    int32_t nested = 0;
};

struct ProbeItem {
    ozu::types::string16_t label;
    bool active = true;
};

struct ProbeSettings {
    uint16_t port = 80;
    int32_t offset = 0;
    // Holds the character code, 97 in ASCII; a stream prints a uint8_t as a character rather than
    // a number.
    uint8_t letter = 'a';
    // 0.5 is exact in binary, so it can be compared for equality after a round trip.
    double ratio = 0.5;
    bool enabled = false;
    ProbeSection section;
    ozu::types::vector_t<ProbeItem> items;
    qel::settings::Masks paths;
};

// Registers the probe's types with the locator's meta-information provider.
inline result_t RegisterProbe(ozu::IServiceLocator* locator);

}  // namespace qel::testing

// Stands outside qel::testing because a specialization has to be declared in a namespace that
// encloses ozu::meta.
template <>
struct ozu::meta::Described<qel::testing::ProbeSection> {
    using T = qel::testing::ProbeSection;
    static constexpr ozu::types::serid_t kId = 0x7E570001;
    static constexpr const char* kName = "ProbeSection";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, key, "Key"), OZU_META_NAMED_FIELD(T, name, "Name"),
                   OZU_META_NAMED_FIELD(T, nested, "Nested")};
};

template <>
struct ozu::meta::Described<qel::testing::ProbeItem> {
    using T = qel::testing::ProbeItem;
    static constexpr ozu::types::serid_t kId = 0x7E570002;
    static constexpr const char* kName = "ProbeItem";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, label, "Label"), OZU_META_NAMED_FIELD(T, active, "Active")};
};

template <>
struct ozu::meta::Described<qel::testing::ProbeSettings> {
    using T = qel::testing::ProbeSettings;
    static constexpr ozu::types::serid_t kId = 0x7E570003;
    static constexpr const char* kName = "ProbeSettings";
    // The outside name of port is Port16, not just the capitalized member name as with the other
    // fields, so lookups by name have to use that.
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, port, "Port16"),     OZU_META_NAMED_FIELD(T, offset, "Offset"),
                   OZU_META_NAMED_FIELD(T, letter, "Letter"),   OZU_META_NAMED_FIELD(T, ratio, "Ratio"),
                   OZU_META_NAMED_FIELD(T, enabled, "Enabled"), OZU_META_NAMED_FIELD(T, section, "Section"),
                   OZU_META_NAMED_FIELD(T, items, "Items"),     OZU_META_NAMED_FIELD(T, paths, "Paths")};
};

// Defined down here because MetaInfoOf needs the specializations above, which must be declared
// before their first use.
inline result_t qel::testing::RegisterProbe(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IMetaInfoProvider> provider;
    result_t result = ozu::GetInterface(locator, provider.Ref());
    // The nested types come before ProbeSettings, which contains them. After a failure the
    // remaining rounds do nothing, so the first error is returned, a missing provider is never
    // called, and types registered before the error stay registered.
    for (const ozu::SerObjMetaInfo* info :
         {&ozu::meta::MetaInfoOf<ProbeSection>(), &ozu::meta::MetaInfoOf<ProbeItem>(),
          &ozu::meta::MetaInfoOf<ProbeSettings>()}) {
        if (OZU_SUCCEEDED(result)) {
            result = provider->RegisterMetaInfo(info);
        }
    }
    return result;
}
