#pragma once
// A client of the transport made by hand, for the test and benchmark programs that talk to a service: a
// root locator with the services values need and one activation of the transport; and the first call of
// every client written on a bare socket, for peers that speak no more of the protocol than that. One
// thread each.

#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ozu/object/object.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/transport/transport.h"
#include "qel_common/transport/transport_interfaces.h"
#include "qel_common/transport/wire.h"
#include "remote/remote_interfaces/carried_interfaces.h"

namespace vorn_test {

class TransportClient {
public:
    TransportClient() = default;
    TransportClient(const TransportClient&) = delete;
    TransportClient& operator=(const TransportClient&) = delete;
    ~TransportClient() {
        if (m_activation) {
            m_activation->Deactivate();
        }
        if (m_root) {
            m_root->Clear();
        }
    }

    // sOk once the allocator, the serializer, the meta information and the transport are registered, the
    // transport carries the product's interfaces and is active.
    result_t Start() {
        ozu::objptr_t<ozu::IAllocator> allocator;
        ozu::objptr_t<ozu::IBinarySerializer> serializer;
        ozu::objptr_t<ozu::remoting::ITransportComponent> component;
        result_t result = platform::CreateRootLocator(m_root.Ref());
        const auto step = [&result](auto&& next) {
            if (OZU_SUCCEEDED(result)) {
                result = next();
            }
        };
        step([&] { return platform::CreateHeapAllocator(allocator.Ref()); });
        step([&] { return m_root->Register(allocator); });
        step([&] { return platform::CreateBinarySerializer(serializer.Ref()); });
        step([&] { return m_root->Register(serializer); });
        step([&] { return platform::AddMetaInfoServices(*m_root); });
        step([&] { return platform::transport::AddTransportServices(*m_root); });
        step([&] { return qel::remote::CarryInterfaces(m_root.get()); });
        step([&] { return ozu::GetInterface(m_root, component.Ref()); });
        step([&] { return ozu::query_interface_cast(component, m_activation.Ref()); });
        step([&] { return ozu::GetInterface(m_root, m_factory.Ref()); });
        return result;
    }

    platform::RootLocator* Root() const noexcept { return m_root.get(); }

    result_t Connect(const char* path, ozu::objptr_t<ozu::IORPCConnection>& connection,
                     std::uint32_t callTimeoutMs = 0) {
        ozu::remoting::ConnectionSettings settings;
        settings.callTimeoutMs = callTimeoutMs;
        settings.address = ozu::types::string8_t(path);
        return m_factory->CreateRemoteRpc(utils::MakeAnyptr(settings), connection.Ref());
    }

private:
    ozu::objptr_t<platform::RootLocator> m_root;
    ozu::objptr_t<ozu::remoting::ITransportActivation> m_activation;
    ozu::objptr_t<ozu::remoting::IORPCConnectionFactory> m_factory;
};

// The first call of every client, the bound locator asked for itself, as its frame.
inline std::vector<std::uint8_t> FirstCallFrame() {
    platform::transport::ByteWriter call;
    call.PutValue(ozu::IidOf<ozu::IServiceLocator>());
    platform::transport::FrameHeader header;
    header.kind = platform::transport::FrameKind::Call;
    header.callId = 1;
    header.iid = ozu::IidOf<ozu::IServiceLocator>();
    header.slot = 2;
    return call.Finish(header);
}

// Makes the first call on fd and reads the answer's header and result (what follows is left unread);
// false when no answer came: the connection was closed or reset first.
inline bool MakeFirstCall(int fd, std::int32_t& result) {
    const std::vector<std::uint8_t> frame = FirstCallFrame();
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        return false;
    }
    std::uint8_t answer[platform::transport::kHeaderSize + sizeof result];
    for (size_t got = 0; got < sizeof answer;) {
        const ssize_t read = ::recv(fd, answer + got, sizeof answer - got, 0);
        if (read <= 0) {
            return false;
        }
        got += static_cast<size_t>(read);
    }
    platform::transport::FrameHeader header;
    std::memcpy(&header, answer, platform::transport::kHeaderSize);
    std::memcpy(&result, answer + platform::transport::kHeaderSize, sizeof result);
    return header.kind == platform::transport::FrameKind::Reply;
}

}  // namespace vorn_test
