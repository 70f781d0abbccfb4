/*
 * Three plain records, each paired with an ozu::meta::Described specialisation that gives its id,
 * its name and a tuple of its fields, so that generic code can walk a record without knowing its
 * layout. ProductComponentsInfo is the outermost: it holds one ProductInfo and a list of
 * ComponentInfo. The structs check and convert nothing. A member missing from kFields is missing
 * from the description too, so struct and tuple are changed together.
 */
#pragma once

// The statistics record that the service hands to the cloud network: the installation, its language
// and cloud-network use, and the status of each product component. Plain values.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace ixa::stat {

struct ProductInfo {
    std::uint16_t ProdInstYear = 0;
    std::uint16_t ProdInstMonth = 0;
    std::uint16_t ProdInstDay = 0;
    // Three letters take bits 0 to 14, the second from bit 5 and the third from bit 10; a fourth
    // would not fit in the 16 bits.
    std::uint16_t ProdLocalization = 0;  // up to three letters, five bits each, the first lowest
    bool UseIxa = false;
    std::uint32_t RealAppId = 0;
    ozu::types::vector_t<std::uint8_t> MachineId;
    std::int64_t IxaEnqueueTime = 0;
    ozu::types::vector_t<std::uint8_t> SequenceId;
    std::uint32_t PpcsId = 0;
    ozu::types::string8_t FullProdLocalization;
    std::uint16_t ProdInstHour = 0;
    std::uint16_t ProdInstMinute = 0;
    std::uint16_t ProdInstSecond = 0;
    // Empty is a third state beside false and true, so a reader tests for a value first.
    ozu::optional_t<bool> ConnectedToTolm;
};

struct ComponentInfo {
    ozu::types::string8_t componentName;
    std::uint32_t status = 0;
};

struct ProductComponentsInfo {
    ProductInfo base;
    ozu::types::vector_t<ComponentInfo> componentsInfo;
    // Empty is distinct from a held 0; do not store 0 to say that there is no mode.
    ozu::optional_t<std::uint32_t> installMode;
};

}  // namespace ixa::stat

template <>
struct ozu::meta::Described<ixa::stat::ProductInfo> {
    using T = ixa::stat::ProductInfo;
    static constexpr ozu::types::serid_t kId = 0x139ED45F;
    static constexpr const char* kName = "ixa::stat::ProductInfo";
    // Follows the declaration order, which puts the hour, minute and second near the end, away
    // from the date.
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, ProdInstYear),
                                               OZU_META_FIELD(T, ProdInstMonth),
                                               OZU_META_FIELD(T, ProdInstDay),
                                               OZU_META_FIELD(T, ProdLocalization),
                                               OZU_META_FIELD(T, UseIxa),
                                               OZU_META_FIELD(T, RealAppId),
                                               OZU_META_FIELD(T, MachineId),
                                               OZU_META_FIELD(T, IxaEnqueueTime),
                                               OZU_META_FIELD(T, SequenceId),
                                               OZU_META_FIELD(T, PpcsId),
                                               OZU_META_FIELD(T, FullProdLocalization),
                                               OZU_META_FIELD(T, ProdInstHour),
                                               OZU_META_FIELD(T, ProdInstMinute),
                                               OZU_META_FIELD(T, ProdInstSecond),
                                               OZU_META_FIELD(T, ConnectedToTolm)};
};

template <>
struct ozu::meta::Described<ixa::stat::ComponentInfo> {
    using T = ixa::stat::ComponentInfo;
    static constexpr ozu::types::serid_t kId = 0x50DDBBB4;
    static constexpr const char* kName = "ixa::stat::ComponentInfo";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, componentName), OZU_META_FIELD(T, status)};
};

template <>
struct ozu::meta::Described<ixa::stat::ProductComponentsInfo> {
    using T = ixa::stat::ProductComponentsInfo;
    static constexpr ozu::types::serid_t kId = 0x704879E1;
    static constexpr const char* kName = "ixa::stat::ProductComponentsInfo";
    // base is an ordinary member, not a C++ base class, yet it is listed with OZU_META_BASE_PART
    // where the other two members use OZU_META_FIELD.
    static constexpr auto kFields = std::tuple{OZU_META_BASE_PART(T, base), OZU_META_FIELD(T, componentsInfo),
                                               OZU_META_FIELD(T, installMode)};
};
