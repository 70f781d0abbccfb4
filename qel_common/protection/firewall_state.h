#pragma once

// qel::firewall::IFirewallState: the packet filter's current state, one address family and one
// netfilter table at a time. Implementations accept calls from any thread.

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel::firewall {

// One rule: its match words, its target words (introduced by -g when isGoto, else by -j) and the
// notes the product's own rules carry.
struct Rule {
    ozu::types::vector_t<ozu::types::string8_t> matches;
    ozu::types::vector_t<ozu::types::string8_t> target;
    bool isGoto = false;
    bool targetOnly = false;
    ozu::types::string8_t tag;
    ozu::types::string8_t name;
    ozu::types::string8_t extra;
    ozu::types::string8_t zone;
};

struct Chain {
    ozu::types::string8_t name;
    ozu::types::vector_t<Rule> rules;
};

// The chains of one table, in the packet filter's order.
using State = ozu::types::vector_t<Chain>;

class IFirewallState : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x098BC9C4);

    // A failure when the table cannot be read: the state is then left as it was.
    virtual result_t GetState(types::IPAddressFamily::Type family, const ozu::types::string8_t& table,
                              State& state) const = 0;

protected:
    ~IFirewallState() = default;
};

}  // namespace qel::firewall
