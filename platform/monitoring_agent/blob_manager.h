#pragma once
// The monitoring agent's blob manager of the platform: qel::IMdrBlobManager over one root-only file,
// private/mdr/blob.bin, which holds the installed blob's bytes as they came, written and removed the
// product's way (qel_common/tools/product_files), never through a link. Each change is announced
// through the service's event publisher (the locator's qel::INonRemoteEventPublisher) with the
// initiator the call names. Installs and removals are serialized; any thread may call them. It keeps
// a reference to the locator it is created with.

#include <mutex>
#include <string>

#include "install/install_paths.h"
#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/monitoring_agent/mdr_blob_manager.h"
#include "qel_common/types/enums.h"

namespace platform {

inline constexpr auto& kMdrBlobPath = qel::install::kMdrBlob;

class MdrBlobManager : public ozu::object::Ifaces<qel::IMdrBlobManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    MdrBlobManager(ozu::IServiceLocator* locator, std::string path);

    result_t InstallBlob(const ozu::types::const_blob_range_t& blob,
                         const qel::InitiatorInfo& initiator) override;
    result_t UninstallBlob(const qel::InitiatorInfo& initiator) override;

private:
    // Publishes the event of a change that is done: a failure is traced, the change stays done.
    void Announce(qel::types::EventName::Type type, const qel::InitiatorInfo& initiator) const;

    const ozu::objptr_t<ozu::IServiceLocator> m_locator;
    const ozu::objptr_t<ozu::ITracer> m_tracer;  // may be null
    const std::string m_path;
    std::mutex m_mutex;  // one change at a time, its event published before the next
};

// A blob manager with one reference in *out.
result_t CreateMdrBlobManager(ozu::IServiceLocator* locator, MdrBlobManager** out,
                              const std::string& path = kMdrBlobPath.c_str());

// Creates the blob manager and the agent's information (agent_information.h) over locator and registers
// them in root as their interfaces.
result_t AddMonitoringAgent(RootLocator& root, ozu::IServiceLocator* locator);

}  // namespace platform
