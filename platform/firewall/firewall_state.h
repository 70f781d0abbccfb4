#pragma once
// The platform's firewall state (qel::firewall::IFirewallState). The packet filter is only read here,
// never managed: the state of a table is what iptables-save (IPv4) or ip6tables-save (IPv6) prints for
// it, run from their fixed paths through the process runner and parsed into chains and rules. A tool
// that cannot be run, a table it cannot read and output that is no saved table are failures; no state
// is made up. Any thread may call it.

#include <functional>
#include <string>

#include "ozu/object/object.h"
#include "ozu/strings/string.h"
#include "qel_common/protection/firewall_state.h"

namespace platform {

// Runs the tool with the arguments (ending in null) and gives its standard output: 0 when it exited
// with 0.
using SaveToolRunner = std::function<result_t(const char* const* argv, ozu::types::string8_t& output)>;

struct FirewallTools {
    const char* ipv4 = "/usr/sbin/iptables-save";
    const char* ipv6 = "/usr/sbin/ip6tables-save";
    SaveToolRunner run;  // the process runner when empty
};

// The chains and rules of the one table in a save tool's output: 0, or 0x80000310 (syntax error) when
// it is not one saved table.
result_t ParseSavedTable(std::string_view text, const std::string& table, qel::firewall::State& state);

class FirewallState : public ozu::object::Ifaces<qel::firewall::IFirewallState> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit FirewallState(FirewallTools tools);

    // 0x80000046 for a family other than IPv4 and IPv6 or a table name that is not a netfilter table's
    // (lower-case letters, at most 32); the runner's failure when the tool cannot be run or fails.
    result_t GetState(qel::types::IPAddressFamily::Type family, const ozu::types::string8_t& table,
                      qel::firewall::State& state) const override;

private:
    const FirewallTools m_tools;
};

result_t CreateFirewallState(FirewallTools tools, qel::firewall::IFirewallState** out);

}  // namespace platform
