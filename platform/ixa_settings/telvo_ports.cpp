/*
 * Checks a list of agent ports and replaces the kept one with it as a whole, turning each protocol
 * into the text that the file holds.
 */
#include "platform/ixa_settings/telvo_ports.h"

#include <algorithm>

namespace platform {
namespace {

const char* ProtocolName(qel::TelvoPort::Protocol protocol) noexcept {
    switch (protocol) {
        case qel::TelvoPort::Protocol::Tcp:
            return "Tcp";
        case qel::TelvoPort::Protocol::Udp:
            return "Udp";
    }
    // Reached by a value outside the enumeration, which a cast can produce; SetTelvoPorts takes
    // the null as a refusal.
    return nullptr;
}

bool SamePort(const qel::TelvoPort& a, const qel::TelvoPort& b) noexcept {
    return a.number == b.number && a.protocol == b.protocol;
}

}  // namespace

result_t TelvoPortList::SetTelvoPorts(const ozu::types::vector_t<qel::TelvoPort>& ports) {
    // Each entry is compared with the earlier ones only: 80 Tcp and 80 Udp pass together, a second
    // 80 Tcp fails. An empty list passes and clears the kept ports.
    for (auto port = ports.begin(); port != ports.end(); ++port) {
        if (port->number == 0 || ProtocolName(port->protocol) == nullptr ||
            std::any_of(ports.begin(), port,
                        [&](const qel::TelvoPort& earlier) { return SamePort(earlier, *port); })) {
            return ozu::eInvalidArgument;
        }
    }
    return m_record.Update([&](TelvoPortsRecord& record) {
        record.ports.clear();
        for (const qel::TelvoPort& port : ports) {
            record.ports.push_back({port.number, ozu::types::string8_t(ProtocolName(port.protocol))});
        }
    });
}

result_t CreateTelvoPortList(TelvoPortList** out, const std::string& path, ozu::ITracer* tracer) {
    return CreateLoaded(out, path, tracer);
}

}  // namespace platform
