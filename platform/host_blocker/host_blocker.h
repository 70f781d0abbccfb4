#pragma once
// The platform's host blocker state (qel::host_blocker::IHostBlockerState). Nothing blocks hosts on
// these machines: the blocked hosts are those listed in a root-only file of the service's private data
// (doc/blocked_hosts.md), read at every call, and releasing hosts rewrites it through a temporary file
// and a rename. Each released host is published as HostUnblocked in the name of the initiator. Any
// thread may call it; releases are made one at a time.

#include <mutex>
#include <string>

#include "ozu/object/object.h"
#include "qel_common/protection/host_blocker.h"

namespace platform {

class HostBlocker : public ozu::object::Ifaces<qel::host_blocker::IHostBlockerState> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    HostBlocker(ozu::IServiceLocator* locator, std::string path);

    // No file is no blocked host; a file that is no list of blocked hosts gives 0x80000310 (syntax error).
    result_t GetBlockedHosts(qel::host_blocker::BlockedHostsList& hosts) const override;
    // All or nothing: 0x8000004C, and nothing released, when one of the networks holds no blocked host;
    // 0x80000046 for a network whose mask is not of its address's family.
    result_t AllowHosts(const ozu::types::vector_t<qel::host_blocker::IpAddress>& hosts,
                        const qel::InitiatorInfo& initiator) override;

private:
    ozu::IServiceLocator* m_locator;  // not counted: the locator outlives its components
    const std::string m_path;
    std::mutex m_writing;
};

// The list's place in the service's private data.
std::string BlockedHostsPath();

result_t CreateHostBlocker(ozu::IServiceLocator* locator, std::string path,
                           qel::host_blocker::IHostBlockerState** out);

}  // namespace platform
