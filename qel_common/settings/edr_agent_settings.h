#pragma once

// Settings of the detection and response agent's connection ("MOROEDR"): its servers, the client
// certificate, timeouts and the limits on the events it sends. Defaults are those of a new task. Plain
// values; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct EdrServer {
    ozu::types::string16_t address;  // host name or address; empty: not configured
    uint32_t port = 443;
};

struct MoroEdrSettings {
    ozu::types::vector_t<EdrServer> servers{EdrServer{}};
    bool useClientPinnedCertificate = false;
    uint32_t synchronizationPeriod = 5;
    uint32_t connectionTimeout = 10;
    uint32_t requestTimeout = 10;
    bool enableTelemetry = true;
    uint32_t maximumDataTransferTime = 30;
    bool useRequestCountLimits = true;
    uint32_t maximumNumberOfEventsInHour = 3000;
    uint32_t eventLimitExceededPercentage = 15;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::EdrServer> {
    using T = qel::settings::EdrServer;
    static constexpr ozu::types::serid_t kId = 0x3C5A000C;
    static constexpr const char* kName = "qel::settings::EdrServer";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, address, "Address"), OZU_META_NAMED_FIELD(T, port, "Port")};
};

template <>
struct ozu::meta::Described<qel::settings::MoroEdrSettings> {
    using T = qel::settings::MoroEdrSettings;
    static constexpr ozu::types::serid_t kId = 0x42EC4CCD;
    static constexpr const char* kName = "qel::settings::MoroEdrSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, servers, "Servers"),
                   OZU_META_NAMED_FIELD(T, useClientPinnedCertificate, "UseClientPinnedCertificate"),
                   OZU_META_NAMED_FIELD(T, synchronizationPeriod, "SynchronizationPeriod"),
                   OZU_META_NAMED_FIELD(T, connectionTimeout, "ConnectionTimeout"),
                   OZU_META_NAMED_FIELD(T, requestTimeout, "RequestTimeout"),
                   OZU_META_NAMED_FIELD(T, enableTelemetry, "EnableTelemetry"),
                   OZU_META_NAMED_FIELD(T, maximumDataTransferTime, "MaximumDataTransferTime"),
                   OZU_META_NAMED_FIELD(T, useRequestCountLimits, "UseRequestCountLimits"),
                   OZU_META_NAMED_FIELD(T, maximumNumberOfEventsInHour, "MaximumNumberOfEventsInHour"),
                   OZU_META_NAMED_FIELD(T, eventLimitExceededPercentage, "EventLimitExceededPercentage")};
};
