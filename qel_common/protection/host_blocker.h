#pragma once

// qel::host_blocker::IHostBlockerState: the hosts that the host blocker of the encryption guard keeps
// blocked, and their release. Implementations accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/tools/net_address/net_address.h"
#include "qel_common/types/initiator_info.h"

namespace qel::host_blocker {

// A host that the host blocker keeps blocked; times in seconds since 1970-01-01 UTC.
struct BlockedHost {
    tools::IpAddress host;  // family 4 or 6; any other family has no text
    std::int64_t blockTime = 0;
    std::int64_t unblockTime = 0;
    ozu::types::string8_t text;  // why the host was blocked
};

using BlockedHostsList = ozu::types::vector_t<BlockedHost>;

// A host or a network to release: the address and the mask of its prefix, of one family.
struct IpAddress {
    tools::IpAddress address;
    tools::IpAddress mask;
};

class IHostBlockerState : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xE3D2D102);

    virtual result_t GetBlockedHosts(BlockedHostsList& hosts) const = 0;
    // Releases every blocked host inside each of the networks: 0, or 0x8000004C (nothing released) when
    // one of them holds no blocked host.
    virtual result_t AllowHosts(const ozu::types::vector_t<IpAddress>& hosts,
                                const InitiatorInfo& initiator) = 0;

protected:
    ~IHostBlockerState() = default;
};

}  // namespace qel::host_blocker
