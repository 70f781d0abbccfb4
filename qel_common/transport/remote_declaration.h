#pragma once

// How an interface is declared for the remote-call transport: once, as the list of its own methods in
// declaration order, from which come both the client stub (a class that implements the interface by
// forwarding every call to its connection) and the server dispatch (RemoteInterface<I>::kMethods, which
// the transport walks to decode, call and answer).
//
//   #define QEL_REMOTE_EVENTS_SUBSCRIPTION_METHODS(M) <backslash>
//       M(Subscribe, (qel::IRemoteEventsReceiver * receiver, const qel::EventFilter& filter, <backslash>
//                     const ozu::optional_t<qel::UserCred>& cred), (receiver, filter, cred)) <backslash>
//       M(Unsubscribe, (qel::IRemoteEventsReceiver * receiver), (receiver))
//   OZU_REMOTE_INTERFACE(qel::IRemoteEventsSubscription, QEL_REMOTE_EVENTS_SUBSCRIPTION_METHODS);
//
// Each M(name, (parameters), (argument names), qualifiers) names one method; qualifiers are those of
// the method (const, noexcept), empty for none. The stub overrides the method, so a list that does not
// match the interface does not compile. Every method returns result_t. Parameters by value or const
// reference travel to the callee; non-const references travel there and back; `I*` (I an interface)
// passes an object, `I**` receives one, and `void**` receives one of the interface whose id is the
// method's first argument. A plain structure whose members travel one by one names them in WireFields:
//
//   template <>
//   struct ozu::remoting::WireFields<qel::UserInfo> {
//       static constexpr auto kFields = std::tuple{&qel::UserInfo::uid, &qel::UserInfo::name};
//   };
//
// Structures described with ozu::meta::Described fields travel through the binary serializer instead.
// Stubs may be called from any thread; they hold one reference count and forward the rest.

#include <atomic>
#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>

#include "ozu/object/module_lock.h"
#include "ozu/rtl/object.h"
#include "ozu/rtl/remote_object.h"

namespace ozu::remoting {

// Specialised by OZU_REMOTE_INTERFACE: kMethods, the interface's own methods in declaration order. The
// method of index i is called as slot 3 + i; slot 2 is QueryInterface.
template <class I>
struct RemoteInterface;

// Specialised for plain structures that travel member by member.
template <class T>
struct WireFields;

template <class... I>
struct InterfaceList {};

class StubCore;

// The transport's side of a stub.
class StubChannel {
public:
    // Calls the far object: args holds the address of each argument of the method of slot, in order.
    virtual result_t Call(const StubCore& stub, uint32_t slot, void* const* args) = 0;
    // Drops one reference of stub and returns the count left; at 0 the channel destroys the stub.
    virtual uint32_t ReleaseReference(StubCore& stub) noexcept = 0;
    // Ends the channel without waiting for anything (IRemoteObject::Disconnect of its stubs).
    virtual void Disconnect() noexcept = 0;

protected:
    ~StubChannel() = default;
};

// What every stub holds: its count, its channel and the far object's handle there. A live stub counts
// in the live objects of the module that made it.
class StubCore : private ObjectModuleAutoLockTyped<StubCore> {
public:
    StubCore(StubChannel& channel, uint32_t handle, iid_t iid, const void* channelData) noexcept
        : channelData(channelData), m_channel(channel), m_handle(handle), m_iid(iid) {}
    virtual ~StubCore() = default;
    StubCore(const StubCore&) = delete;
    StubCore& operator=(const StubCore&) = delete;

    // The stub seen as its interface.
    virtual IObject* View() noexcept = 0;

    StubChannel& Channel() const noexcept { return m_channel; }
    uint32_t Handle() const noexcept { return m_handle; }
    iid_t Iid() const noexcept { return m_iid; }

    // Kept by the channel: its own data, the count, and how often the peer sent the handle.
    const void* const channelData;
    std::atomic<uint32_t> refs{1};
    uint32_t transfers = 0;

protected:
    uint32_t AddRefStub() noexcept { return refs.fetch_add(1) + 1; }
    uint32_t ReleaseStub() noexcept { return m_channel.ReleaseReference(*this); }
    // The stub's own interface, id 0 and IRemoteObject are answered here, any other id by the far
    // object.
    result_t QueryStub(iid_t iid, void** out) {
        if (out == nullptr) {
            return eInvalidArgument;
        }
        if (iid == 0 || iid == m_iid) {
            AddRefStub();
            *out = View();
            return sOk;
        }
        if (iid == IidOf<IRemoteObject>()) {
            AddRefStub();
            *out = static_cast<IRemoteObject*>(&m_remoteView);
            return sOk;
        }
        void* args[] = {&iid, &out};
        return m_channel.Call(*this, 2, args);
    }

    // Forward(slot)(a, b, ...) calls slot with the addresses of the arguments.
    struct Forwarder {
        const StubCore& stub;
        uint32_t slot;
        template <class... A>
        result_t operator()(A&... args) const {
            void* list[] = {const_cast<void*>(static_cast<const void*>(std::addressof(args)))..., nullptr};
            return stub.m_channel.Call(stub, slot, list);
        }
    };
    Forwarder Forward(uint32_t slot) const noexcept { return Forwarder{*this, slot}; }

private:
    // The stub seen as IRemoteObject; it counts in the stub's references.
    class RemoteView final : public IRemoteObject {
    public:
        explicit RemoteView(StubCore& core) noexcept : m_core(core) {}
        uint32_t AddRef() override { return m_core.AddRefStub(); }
        uint32_t Release() override { return m_core.ReleaseStub(); }
        result_t QueryInterface(iid_t iid, void** out) override { return m_core.QueryStub(iid, out); }
        void Disconnect() noexcept override { m_core.m_channel.Disconnect(); }

    private:
        StubCore& m_core;
    };

    StubChannel& m_channel;
    const uint32_t m_handle;
    const iid_t m_iid;
    RemoteView m_remoteView{*this};
};

// Specialised by OZU_REMOTE_INTERFACE.
template <class I>
class Stub;

namespace detail {

// Whether two member pointers name the same member. Told apart as template arguments, not with ==:
// comparing pointers to virtual members has an unspecified result, so it is no constant expression.
template <auto A, auto B>
inline constexpr bool kSameMember = false;
template <auto A>
inline constexpr bool kSameMember<A, A> = true;

template <class I, auto M, size_t... Ix>
constexpr uint32_t SlotIn(std::index_sequence<Ix...>) {
    return ((kSameMember<std::get<Ix>(RemoteInterface<I>::kMethods), M> ? static_cast<uint32_t>(3 + Ix) : 0) +
            ... + 0);
}

}  // namespace detail

// The slot of method M of interface I.
template <class I, auto M>
constexpr uint32_t SlotOf() {
    using Methods = std::remove_cvref_t<decltype(RemoteInterface<I>::kMethods)>;
    return detail::SlotIn<I, M>(std::make_index_sequence<std::tuple_size_v<Methods>>{});
}

}  // namespace ozu::remoting

#define OZU_REMOTE_DETAIL_ENTRY(name, parameters, arguments, ...) &Served::name,
#define OZU_REMOTE_DETAIL_STUB(name, parameters, arguments, ...)                            \
    result_t name parameters __VA_ARGS__ override {                                         \
        static constexpr uint32_t kSlot = ::ozu::remoting::SlotOf<Served, &Served::name>(); \
        return Forward(kSlot) arguments;                                                    \
    }

// Declares Interface for the transport from METHODS(M), the list of its methods (see above).
#define OZU_REMOTE_INTERFACE(Interface, METHODS)                                                       \
    template <>                                                                                        \
    struct ozu::remoting::RemoteInterface<Interface> {                                                 \
        using Served = Interface;                                                                      \
        static constexpr auto kMethods = std::tuple{METHODS(OZU_REMOTE_DETAIL_ENTRY)};                 \
    };                                                                                                 \
    template <>                                                                                        \
    class ozu::remoting::Stub<Interface> final : public Interface, public ::ozu::remoting::StubCore {  \
    public:                                                                                            \
        using Served = Interface;                                                                      \
        using StubCore::StubCore;                                                                      \
        ::ozu::IObject* View() noexcept override { return static_cast<Served*>(this); }                \
        uint32_t AddRef() override { return AddRefStub(); }                                            \
        uint32_t Release() override { return ReleaseStub(); }                                          \
        result_t QueryInterface(::ozu::iid_t iid, void** out) override { return QueryStub(iid, out); } \
        METHODS(OZU_REMOTE_DETAIL_STUB)                                                                \
    }
