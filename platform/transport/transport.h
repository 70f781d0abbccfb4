#pragma once
// The transport's entry objects in the root service locator: the component that hands out
// activations, the server factory, the client connection factory and the table of carried interfaces. Servers
// and connections can be created only while an activation is held and not deactivated. Any thread.

#include <memory>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "platform/transport/services.h"
#include "qel_common/transport/transport_interfaces.h"

namespace platform::transport {

// Asked for ozu::remoting::ITransportActivation it hands out a new activation.
class TransportComponent : public ozu::remoting::ITransportComponent,
                           private ozu::ObjectModuleAutoLockTyped<TransportComponent> {
public:
    explicit TransportComponent(std::shared_ptr<Services> services) : m_services(std::move(services)) {}
    virtual ~TransportComponent() = default;

    uint32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
    uint32_t Release() override;
    result_t QueryInterface(ozu::iid_t iid, void** out) override;

private:
    std::atomic<uint32_t> m_refs{1};
    const std::shared_ptr<Services> m_services;
};

class Activation : public ozu::object::Ifaces<ozu::remoting::ITransportActivation> {
public:
    explicit Activation(std::shared_ptr<Services> services);
    ~Activation();

    result_t Deactivate() override;

private:
    const std::shared_ptr<Services> m_services;
    std::atomic<bool> m_active{true};
};

class ServerFactory : public ozu::object::Ifaces<ozu::remoting::IORPCServerFactory> {
public:
    explicit ServerFactory(std::shared_ptr<Services> services) : m_services(std::move(services)) {}

    result_t CreateNonBlockingServer(const utils::anyptr_t& settings,
                                     ozu::remoting::IORPCServer** out) override;

private:
    const std::shared_ptr<Services> m_services;
};

class ConnectionFactory : public ozu::object::Ifaces<ozu::remoting::IORPCConnectionFactory> {
public:
    explicit ConnectionFactory(std::shared_ptr<Services> services) : m_services(std::move(services)) {}

    result_t CreateRemoteRpc(const utils::anyptr_t& settings, ozu::IORPCConnection** out) override;

private:
    const std::shared_ptr<Services> m_services;
};

// Registers the component (0xB807F8E2), the server factory, the connection factory and the table of
// carried interfaces in root, over the services root already holds (the allocator at least).
result_t AddTransportServices(RootLocator& root);

}  // namespace platform::transport
