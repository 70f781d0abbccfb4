#pragma once

// The network settings of the traffic interception: the domains it leaves alone and the ports it
// watches. Defaults are those of a new installation (both lists empty). A plain value; one thread at
// a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

// One watched port: the text it is known by (shown in messages) and its number.
struct NetworkPort {
    ozu::types::string8_t name;
    uint32_t port = 0;
};

struct NetSettings {
    ozu::types::vector_t<ozu::types::string8_t> excludedDomains;  // bare host names
    ozu::types::vector_t<NetworkPort> networkPorts;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::NetworkPort> {
    using T = qel::settings::NetworkPort;
    static constexpr ozu::types::serid_t kId = 0x3C5A0001;
    static constexpr const char* kName = "qel::settings::NetworkPort";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, name, "Name"), OZU_META_NAMED_FIELD(T, port, "Port")};
};

template <>
struct ozu::meta::Described<qel::settings::NetSettings> {
    using T = qel::settings::NetSettings;
    static constexpr ozu::types::serid_t kId = 0x6F9A4E43;
    static constexpr const char* kName = "qel::settings::NetSettings";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, excludedDomains, "ExcludedDomains"),
                                               OZU_META_NAMED_FIELD(T, networkPorts, "NetworkPorts")};
};
