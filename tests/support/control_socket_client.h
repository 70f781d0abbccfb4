#pragma once
// A client of the control socket as small as a program can have it: a root locator of its own with the
// allocator, the binary serializer, the meta information and the transport, and one connection to the
// service. The end-to-end test clients and the control tool benchmark use it. One thread.
//
//   vorn_test::ControlSocketClient client;
//   ozu::objptr_t<ozu::IServiceLocator> remote;
//   if (client.Start() && (remote = client.Connect("/var/run/bl4control"))) { ... }

#include "ozu/object/object.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/transport/transport.h"
#include "remote/transport_interfaces/transport_interfaces.h"

namespace vorn_test {

class ControlSocketClient {
public:
    ControlSocketClient() = default;
    ControlSocketClient(const ControlSocketClient&) = delete;
    ControlSocketClient& operator=(const ControlSocketClient&) = delete;

    // Closes the connection and stops the transport.
    ~ControlSocketClient() {
        if (m_connection) {
            m_connection->Close();
        }
        m_connection.reset();
        if (m_activation) {
            m_activation->Deactivate();
        }
    }

    // The client's platform; false when it cannot be made. More meta information may be registered in
    // root() before Connect.
    bool Start() {
        ozu::objptr_t<ozu::IAllocator> allocator;
        ozu::objptr_t<ozu::IBinarySerializer> serializer;
        ozu::objptr_t<ozu::remoting::ITransportComponent> component;
        return OZU_SUCCEEDED(platform::CreateRootLocator(m_root.Ref())) &&
               OZU_SUCCEEDED(platform::CreateHeapAllocator(allocator.Ref())) &&
               OZU_SUCCEEDED(m_root->Register(allocator)) &&
               OZU_SUCCEEDED(platform::CreateBinarySerializer(serializer.Ref())) &&
               OZU_SUCCEEDED(m_root->Register(serializer)) &&
               OZU_SUCCEEDED(platform::AddMetaInfoServices(*m_root)) &&
               OZU_SUCCEEDED(platform::transport::AddTransportServices(*m_root)) &&
               OZU_SUCCEEDED(ozu::GetInterface(m_root, component.Ref())) &&
               OZU_SUCCEEDED(ozu::query_interface_cast(component, m_activation.Ref()));
    }

    // The service's locator over a new connection to the socket at path; null when it cannot be had.
    ozu::objptr_t<ozu::IServiceLocator> Connect(const char* path) {
        ozu::objptr_t<ozu::remoting::IORPCConnectionFactory> factory;
        ozu::remoting::ConnectionSettings settings;
        settings.address = ozu::types::string8_t(path);
        ozu::objptr_t<ozu::IServiceLocator> remote;
        if (OZU_FAILED(ozu::GetInterface(m_root, factory.Ref())) ||
            OZU_FAILED(factory->CreateRemoteRpc(utils::MakeAnyptr(settings), m_connection.Ref())) ||
            OZU_FAILED(m_connection->GetServiceLocator(remote.Ref()))) {
            return {};
        }
        return remote;
    }

    platform::RootLocator* root() const noexcept { return m_root.get(); }

private:
    ozu::objptr_t<platform::RootLocator> m_root;
    ozu::objptr_t<ozu::remoting::ITransportActivation> m_activation;
    ozu::objptr_t<ozu::IORPCConnection> m_connection;
};

}  // namespace vorn_test
