#pragma once

// Settings of the intrusion detection task ("NTP"): whether and for how long attacking hosts are
// blocked, and the addresses never blocked. Defaults are those of a new task. A plain value; one
// thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct IdsSettings {
    uint32_t value1 = 1;
    bool blockAttackingHosts = true;
    uint32_t blockDurationMinutes = 60;
    bool useExcludeIPs = false;
    // IPv4 or IPv6 addresses or networks, optionally with a port.
    ozu::types::vector_t<ozu::types::string16_t> excludeIPs;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::IdsSettings> {
    using T = qel::settings::IdsSettings;
    static constexpr ozu::types::serid_t kId = 0xCD025D37;
    static constexpr const char* kName = "qel::settings::IdsSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, value1, "Value1"),
                   OZU_META_NAMED_FIELD(T, blockAttackingHosts, "BlockAttackingHosts"),
                   OZU_META_NAMED_FIELD(T, blockDurationMinutes, "BlockDurationMinutes"),
                   OZU_META_NAMED_FIELD(T, useExcludeIPs, "UseExcludeIPs"),
                   OZU_META_NAMED_FIELD(T, excludeIPs, "ExcludeIPs")};
};
