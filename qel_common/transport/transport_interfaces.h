#pragma once

// The remote-call transport as the service and the control tool use it: activation, the server with its
// connection callbacks, per-connection binding of a service locator, the client's connection factory,
// and the table of the interfaces it carries. The platform implements these and registers them in the
// root service locator; the wire format behind them is described in doc/transport.md. Every operation
// may be called from any thread unless its comment says otherwise.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/transport/any_pointer.h"

namespace ozu {

// One transport connection, on either side. Interface pointers that cross it stay usable as long as it
// is open; afterwards their calls return remoting::eDisconnected.
class IORPCConnection : public IObject {
public:
    OZU_DECLARE_IID(0x5B0E73A1);

    virtual result_t IsConnected(bool& connected) = 0;
    // The locator of the other side: its requests reach the locator bound there with
    // IORPCConnectionAccessControl::SetServiceLocator. Asks the peer once; eAccessDenied when it has
    // none bound, remoting::eDisconnected when it is gone.
    virtual result_t GetServiceLocator(IServiceLocator** out) = 0;
    // How long a call made through this connection waits for its answer; 0 waits as long as the peer
    // is connected.
    virtual result_t SetCallTimeout(std::uint32_t milliseconds) = 0;
    // The peer process as the socket reported it when the connection was made.
    virtual result_t GetPeerCredentials(std::uint32_t& pid, std::uint32_t& uid, std::uint32_t& gid) = 0;
    // Ends the connection: calls in progress return remoting::eDisconnected, objects the peer held are
    // released. Waits for the connection's threads unless called on one of them.
    virtual result_t Close() = 0;

protected:
    ~IORPCConnection() = default;
};

namespace remoting {

// The transport component in the root locator; asked for ITransportActivation it hands out one
// activation.
class ITransportComponent : public IObject {
public:
    OZU_DECLARE_IID(0xB807F8E2);

protected:
    ~ITransportComponent() = default;
};

// Held while the transport is used: servers and connections can be created only while an activation
// is active. Deactivate is called once, when done, before the release.
class ITransportActivation : public IObject {
public:
    OZU_DECLARE_IID(0xFE614BF3);

    // sOk; 0x80000067 (already done) on a second call.
    virtual result_t Deactivate() = 0;

protected:
    ~ITransportActivation() = default;
};

// The service's side of a server: told of every connection made and ended. OnEstablished runs on the
// thread that accepted the connection right after the accept, before that thread accepts another one
// (several threads accept at once); a negative result closes the connection at once (and no OnClosed
// follows). OnClosed runs once per established connection, on a transport thread or in
// IORPCServer::Stop.
class IORPCServerCallback : public IObject {
public:
    OZU_DECLARE_IID(0xE4AEBDC9);

    // Not raised by this transport.
    virtual result_t OnTimeout() = 0;
    virtual result_t OnEstablished(IORPCConnection* connection) = 0;
    virtual result_t OnClosed(IORPCConnection* connection) = 0;

protected:
    ~IORPCServerCallback() = default;
};

// The server side of a connection: which locator answers the peer's requests.
class IORPCConnectionAccessControl : public IObject {
public:
    OZU_DECLARE_IID(0xD094B935);

    // Holds a reference to locator (null drops it). A server's connection that has none bound when the
    // peer's first call arrives refuses that call with eAccessDenied, unread, and closes.
    virtual result_t SetServiceLocator(IServiceLocator* locator) = 0;

protected:
    ~IORPCConnectionAccessControl() = default;
};

class IORPCServer : public IObject {
public:
    OZU_DECLARE_IID(0x2C94D5E7);

    // Binds and listens on the settings' path, then accepts on threads of its own; the socket file
    // exists when it returns. The server keeps a reference to callback until Stop. flags must be 0.
    virtual result_t Start(IORPCServerCallback* callback, std::uint32_t flags) = 0;
    // Stops accepting, closes every connection (OnClosed for each) and drops the callback; afterwards
    // no callback arrives. Not to be called on a transport thread.
    virtual result_t Stop() = 0;

protected:
    ~IORPCServer() = default;
};

struct InterfaceInfo;  // qel_common/transport/marshal.h

// The interfaces the transport carries. It knows the framework's own (IObject, IServiceLocator); the
// product hands it the rest before its first server or connection. A frame that names an interface
// nobody handed it is refused like any unknown interface.
class ICarriedInterfaces : public IObject {
public:
    OZU_DECLARE_IID(0x6A3C51D4);

    // Carries each of the count declarations at infos (InterfaceOf<I>()), which must outlive the
    // transport; an interface carried already keeps its first declaration.
    virtual result_t Carry(const InterfaceInfo* const* infos, std::uint32_t count) = 0;

protected:
    ~ICarriedInterfaces() = default;
};

// settings: utils::anyptr_t of an ORPCServerSettings.
class IORPCServerFactory : public IObject {
public:
    OZU_DECLARE_IID(0xEFB988D9);

    virtual result_t CreateNonBlockingServer(const utils::anyptr_t& settings, IORPCServer** out) = 0;

protected:
    ~IORPCServerFactory() = default;
};

// settings: utils::anyptr_t of a ConnectionSettings.
class IORPCConnectionFactory : public IObject {
public:
    OZU_DECLARE_IID(0x8003A97E);

    // Connects to the settings' address; the connection is open when it returns sOk.
    virtual result_t CreateRemoteRpc(const utils::anyptr_t& settings, IORPCConnection** out) = 0;

protected:
    ~IORPCConnectionFactory() = default;
};

struct ORPCServerSettings {
    std::uint64_t callTimeoutMs = 0;  // calls into clients wait this long; 0: ten seconds
    bool reserved1 = false;
    std::uint32_t reserved2 = 0;
    types::string8_t path;  // the socket file to bind, exactly
};

struct ConnectionSettings {
    std::uint32_t callTimeoutMs = 0;  // calls into the service wait this long; 0: as long as it is connected
    bool reserved1 = false;
    std::uint32_t reserved2 = 0;
    bool reserved3 = false;
    std::uint32_t reserved4 = 0;
    types::string8_t address;  // the socket file to connect to
};

}  // namespace remoting
}  // namespace ozu

template <>
struct ozu::meta::Described<ozu::remoting::ORPCServerSettings> {
    using T = ozu::remoting::ORPCServerSettings;
    static constexpr ozu::types::serid_t kId = 0x719A29BC;
    static constexpr const char* kName = "ORPCServerSettings";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, callTimeoutMs), OZU_META_FIELD(T, reserved1),
                                               OZU_META_FIELD(T, reserved2), OZU_META_FIELD(T, path)};
};

template <>
struct ozu::meta::Described<ozu::remoting::ConnectionSettings> {
    using T = ozu::remoting::ConnectionSettings;
    static constexpr ozu::types::serid_t kId = 0xBDE88FDA;
    static constexpr const char* kName = "ConnectionSettings";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, callTimeoutMs), OZU_META_FIELD(T, reserved1),
                                               OZU_META_FIELD(T, reserved2),     OZU_META_FIELD(T, reserved3),
                                               OZU_META_FIELD(T, reserved4),     OZU_META_FIELD(T, address)};
};
