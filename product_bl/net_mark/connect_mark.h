#pragma once
// The service's own connect, exported from its executable so that every connect in the process (the
// platform's and the components' included) reaches it first: it gives the socket the firewall bypass
// mark, then connects. Configured once by main before any component runs; connect itself may then
// be called from any thread.

#include <cstdint>
#include <optional>

namespace qel::net_mark {

// The mark that connect gives every socket before connecting; none (container mode, or before the
// start-up configuration is read) leaves sockets unmarked.
void SetConnectMark(std::optional<std::uint32_t> mark) noexcept;

}  // namespace qel::net_mark
