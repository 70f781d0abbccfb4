#pragma once

// The kinds of control client that admission tells apart by their executable: the product's own
// clients and the companion agents. Admission decides by it and the connection's access record keeps
// it, so that a proxy can tell what the peer may speak for.

#include <cstdint>

namespace qel::remote {

enum class ClientKind : std::uint8_t {
    TelvoAgent,     // the administration network agent
    MorletTool,     // the shell companion tools
    EndpointAgent,  // the endpoint (MDR) agent
    Gui,
    ControlTool,
    Other,
};

}  // namespace qel::remote
