#pragma once

// qel::remote::ThreatsManagerProxy: the threats manager's list of detected threats, for administrators
// only. The collection it hands back reaches the caller as the manager made it; streams pass on
// untouched. Threads and lifetime as for every proxy (proxy_frame.h).

#include "remote/proxies/frame/proxy_frame.h"
#include "remote/remote_interfaces/threat_interfaces.h"

namespace qel::remote {

inline constexpr ProxyMethod kThreatsManagerProxyMethods[] = {
    {"VerifyThreats()", Access::Admin},
    {"DeleteThreat(threats::ThreatID)", Access::Admin},
    {"DiscardThreat(threats::ThreatID)", Access::Admin},
    {"GetThreat(threats::ThreatID, threats::ThreatInfo&)", Access::Admin},
    {"GetThreatCollection(threats::SessionID, threats::ThreatsFilters::Type, threats::ICollection**)",
     Access::Admin},
    {"RestoreObject(threats::ThreatID, const string16_t&, bool)", Access::Admin},
    {"UpdateThreat(threats::ThreatInfo&, ozu::IIO*)", Access::Admin},
    {"UpdateThreatStatus(threats::ThreatInfo&, bool, threats::ThreatInfo*, threats::ThreatIndex, bool)",
     Access::Admin},
    {"Backup(threats::ThreatID, ozu::IIO*)", Access::Admin},
};

QEL_REMOTE_PROXY_NAMED(ThreatsManagerProxy, threats::IManager, "::threats::IManager",
                       kThreatsManagerProxyMethods, QEL_THREATS_MANAGER_METHODS);

}  // namespace qel::remote
