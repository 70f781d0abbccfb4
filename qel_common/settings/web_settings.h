#pragma once

// Settings of the web threat protection task ("WTP"): the trusted addresses and what kinds of threat
// are looked for. Defaults are those of a new task. A plain value; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct WebAvSettings {
    ozu::types::vector_t<ozu::types::string16_t> trustedAddresses;
    bool useTrustedAddresses = true;
    uint32_t value1 = 1;
    bool checkMalicious = true;
    bool checkPhishing = true;
    bool useHeuristicForPhishing = true;
    bool checkAdware = false;
    bool checkOther = false;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::WebAvSettings> {
    using T = qel::settings::WebAvSettings;
    static constexpr ozu::types::serid_t kId = 0x78BD784A;
    static constexpr const char* kName = "qel::settings::WebAvSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, trustedAddresses, "TrustedAddresses"),
                   OZU_META_NAMED_FIELD(T, useTrustedAddresses, "UseTrustedAddresses"),
                   OZU_META_NAMED_FIELD(T, value1, "Value1"),
                   OZU_META_NAMED_FIELD(T, checkMalicious, "CheckMalicious"),
                   OZU_META_NAMED_FIELD(T, checkPhishing, "CheckPhishing"),
                   OZU_META_NAMED_FIELD(T, useHeuristicForPhishing, "UseHeuristicForPhishing"),
                   OZU_META_NAMED_FIELD(T, checkAdware, "CheckAdware"),
                   OZU_META_NAMED_FIELD(T, checkOther, "CheckOther")};
};
