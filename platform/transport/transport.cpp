/*
 * Puts the transport's entry objects into the root locator and serves the calls made on them.
 * AddTransportServices builds one Services, which the component, both factories and the
 * activations share. Its activations counter links them: an Activation raises it when built and
 * lowers it once, and both factories refuse with eNotInitialized while it is zero. A server is
 * handed out before it listens, so its owner still calls Start, while a client connection is
 * already connected and started.
 */
#include "platform/transport/transport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/transport/connection.h"
#include "platform/transport/server.h"

namespace platform::transport {
namespace {

// The false makes the pointer take over the reference the new object starts with, so that Detach
// can later hand that same reference to a caller.
template <class T, class... Args>
ozu::objptr_t<T> MakeObject(Args&&... args) {
    return ozu::objptr_t<T>(
        ozu::detail::ObjectImpl<T, ozu::abi_v2_allocator>::Create(std::forward<Args>(args)...), false);
}

bool IsActive(const Services& services) {
    return services.activations.load() != 0;
}

}  // namespace

uint32_t TransportComponent::Release() {
    // fetch_sub returns the count before the subtraction, so a count of 1 gives 0 and the object
    // goes. The local outlives m_refs.
    const uint32_t left = m_refs.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

result_t TransportComponent::QueryInterface(ozu::iid_t iid, void** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    if (iid == 0 || iid == ozu::IidOf<ozu::remoting::ITransportComponent>()) {
        AddRef();
        *out = static_cast<ozu::remoting::ITransportComponent*>(this);
        return ozu::sOk;
    }
    if (iid == ozu::IidOf<ozu::remoting::ITransportActivation>()) {
        // Each request builds its own Activation: asking twice raises the counter by two, and both
        // must be deactivated or released before the factories refuse again.
        try {
            *out = static_cast<ozu::remoting::ITransportActivation*>(
                MakeObject<Activation>(m_services).Detach());
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException(m_services->tracer.get(), "Cannot activate the transport: ");
        }
    }
    *out = nullptr;
    return ozu::eNoInterface;
}

Activation::Activation(std::shared_ptr<Services> services) : m_services(std::move(services)) {
    ++m_services->activations;
}

Activation::~Activation() {
    Deactivate();
}

result_t Activation::Deactivate() {
    // The exchange lets one caller through, so Deactivate followed by the destructor's own call
    // lowers the counter once. A second decrement would cancel another holder's activation or wrap
    // the unsigned counter below zero.
    if (!m_active.exchange(false)) {
        return ozu::eAlreadyDone;
    }
    --m_services->activations;
    return ozu::sOk;
}

result_t ServerFactory::CreateNonBlockingServer(const utils::anyptr_t& settings,
                                                ozu::remoting::IORPCServer** out) {
    const auto* serverSettings = settings.As<ozu::remoting::ORPCServerSettings>();
    if (serverSettings == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    if (!IsActive(*m_services)) {
        return ozu::eNotInitialized;
    }
    try {
        *out = MakeObject<Server>(m_services, *serverSettings).Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_services->tracer.get(), "Cannot create a server: ");
    }
}

result_t ConnectionFactory::CreateRemoteRpc(const utils::anyptr_t& settings, ozu::IORPCConnection** out) {
    const auto* connection = settings.As<ozu::remoting::ConnectionSettings>();
    if (connection == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    if (!IsActive(*m_services)) {
        return ozu::eNotInitialized;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& path = connection->address;
    // The path must leave room for the terminating zero that the cleared address supplies: with
    // Linux's 108-byte sun_path, 107 bytes pass and 108 are refused.
    if (path.size() == 0 || path.size() >= sizeof(address.sun_path)) {
        return ozu::eInvalidArgument;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    ozu::filesystem::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen()) {
        return ozu::ResultFromErrno(errno);
    }
    int connected = 0;
    do {
        connected = ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        return ozu::ResultFromErrno(errno);
    }
    try {
        // Unlike a connection that Server accepts, this one is given no shared frame pool or
        // worker pool. Start precedes Detach, so if it throws, made still owns the connection and
        // releases it.
        ozu::objptr_t<Connection> made = Connection::Create(std::move(fd), Connection::Side::Client,
                                                            m_services, connection->callTimeoutMs);
        made->Start();
        *out = made.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_services->tracer.get(), "Cannot create a connection: ");
    }
}

result_t AddTransportServices(RootLocator& root) {
    std::shared_ptr<Services> services;
    result_t result = Services::FromLocator(&root, services);
    if (OZU_FAILED(result)) {
        return result;
    }
    try {
        // All four objects are created before the first Register, so an exception while creating
        // them leaves none of them registered.
        ozu::objptr_t<ozu::remoting::ITransportComponent> component(new TransportComponent(services), false);
        ozu::objptr_t<ozu::remoting::IORPCServerFactory> servers = MakeObject<ServerFactory>(services);
        ozu::objptr_t<ozu::remoting::IORPCConnectionFactory> clients =
            MakeObject<ConnectionFactory>(services);
        ozu::objptr_t<ozu::remoting::ICarriedInterfaces> carried;
        result = CreateCarriedInterfaces(carried.Ref());
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(component);
        }
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(servers);
        }
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(clients);
        }
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(carried);
        }
        return result;
    } catch (...) {
        return ozu::ManageException(services->tracer.get(), "Cannot create the transport: ");
    }
}

}  // namespace platform::transport
