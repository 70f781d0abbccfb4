#include "tests/support/control_client.h"

#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/transport/transport.h"
#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/settings_records/settings_records_meta_info.h"

namespace vorn_test {

ControlClient::ControlClient(const char* socket) {
    ozu::objptr_t<ozu::IAllocator> allocator;
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    if (OZU_FAILED(platform::CreateRootLocator(m_root.Ref())) ||
        OZU_FAILED(platform::CreateHeapAllocator(allocator.Ref())) ||
        OZU_FAILED(m_root->Register(allocator)) ||
        OZU_FAILED(platform::CreateBinarySerializer(serializer.Ref())) ||
        OZU_FAILED(m_root->Register(serializer)) || OZU_FAILED(platform::AddMetaInfoServices(*m_root)) ||
        OZU_FAILED(platform::transport::AddTransportServices(*m_root)) ||
        OZU_FAILED(qel::settings::RegisterSettingsMetaInfo(m_root.get())) ||
        OZU_FAILED(qel::settings::RegisterSettingsRecordsMetaInfo(m_root.get()))) {
        return;
    }
    ozu::objptr_t<ozu::remoting::ITransportComponent> component;
    ozu::objptr_t<ozu::remoting::IORPCConnectionFactory> factory;
    if (OZU_FAILED(ozu::GetInterface(m_root, component.Ref())) ||
        OZU_FAILED(ozu::query_interface_cast(component, m_activation.Ref())) ||
        OZU_FAILED(ozu::GetInterface(m_root, factory.Ref()))) {
        return;
    }
    ozu::remoting::ConnectionSettings settings;
    settings.address = ozu::types::string8_t(socket);
    if (OZU_SUCCEEDED(factory->CreateRemoteRpc(utils::MakeAnyptr(settings), m_connection.Ref()))) {
        (void)m_connection->GetServiceLocator(m_remote.Ref());
    }
}

ControlClient::~ControlClient() {
    m_remote.reset();
    if (m_connection) {
        m_connection->Close();
        m_connection.reset();
    }
    if (m_activation) {
        m_activation->Deactivate();
    }
    if (m_root) {
        m_root->Clear();
    }
}

}  // namespace vorn_test
