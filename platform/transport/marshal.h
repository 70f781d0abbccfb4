#pragma once
// Client stubs and server dispatch, both made from an interface's one declaration
// (ozu::remoting::RemoteInterface<I>::Methods). A stub is a plain object whose first word points at a
// table laid out as the interface's virtual table (offset to top, type information, then the slots
// AddRef, Release, QueryInterface and the methods in declaration order), so callers use it as an I*;
// its methods encode their arguments, call through the stub's channel and decode the answer. The
// dispatch of a method decodes the arguments into locals, calls the object and encodes the result and
// the out-parameters. InterfaceOf<I>() checks once that the declared order matches the real slots.
//
// Stubs may be called from any thread; their channel serialises nothing but its own bookkeeping.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ozu/rtl/manage_exception.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "platform/transport/codec.h"
#include "platform/transport/wire.h"
#include "remote/transport_interfaces/remote_declaration.h"
#include "remote/transport_interfaces/transport_interfaces.h"

namespace platform::transport {

struct InterfaceInfo;
struct StubObject;

// What a reply brings back: the callee's result, then the out-parameters unless flags say otherwise.
struct Reply {
    std::vector<uint8_t> bytes;  // the whole frame as read
    uint8_t flags = 0;
    const uint8_t* Payload() const noexcept { return bytes.data() + kHeaderSize; }
    const uint8_t* End() const noexcept { return bytes.data() + bytes.size(); }
};

// The connection side of a stub.
class StubChannel : public CodecContext {
public:
    virtual void Retain() noexcept = 0;
    virtual void Drop() noexcept = 0;
    // Sends a call to the stub's object and waits for the answer; a failure means no answer.
    virtual result_t Invoke(const StubObject& stub, uint32_t slot, ByteWriter& request, Reply& reply) = 0;
    // Drops one reference of stub and returns the count left; at 0 the channel forgets the stub, tells
    // the peer and frees it. References are dropped under the channel's lock, so that a stub the channel
    // finds again is never one that is going away.
    virtual uint32_t ReleaseReference(StubObject* stub) noexcept = 0;
    // The answer of a call could not be decoded: the peer is not to be trusted any more.
    virtual void Fail() noexcept = 0;

protected:
    ~StubChannel() = default;
};

// A stub of one of the peer's objects. Standard layout with the table pointer first.
struct StubObject {
    const void* table;
    std::atomic<uint32_t> refs{1};
    StubChannel* channel = nullptr;  // one reference (Retain)
    const InterfaceInfo* info = nullptr;
    uint32_t handle = 0;
    uint32_t transfers = 0;  // times the peer sent this handle; guarded by the channel
};

// Decodes the arguments, calls object and encodes the answer (flags: kReplyWithoutOutputs); a failure
// only for arguments that cannot be decoded.
using DispatchFn = result_t (*)(ozu::IObject* object, Decoder& in, Encoder& out, ozu::ITracer* tracer,
                                uint8_t& flags);

// An interface the transport carries.
struct InterfaceInfo {
    ozu::iid_t iid = 0;
    const void* stubTable = nullptr;  // what a stub's first word holds
    uint32_t slots = 0;               // 3 + the declared methods
    const DispatchFn* dispatch = nullptr;
    bool declaredInOrder = false;     // the declared methods sit in the slots the transport uses
};

template <class I>
const InterfaceInfo& InterfaceOf();

// ---- Parameters --------------------------------------------------------------------------------

template <class T>
concept Interface = std::is_base_of_v<ozu::IObject, T>;

// An out-parameter slot for a received object; releases what it still holds.
template <class I>
struct OutObject {
    I* p = nullptr;
    OutObject() = default;
    OutObject(const OutObject&) = delete;
    ~OutObject() {
        if (p != nullptr) {
            static_cast<ozu::IObject*>(p)->Release();
        }
    }
};

// How one parameter of declared type P travels: Storage is the callee's local, kRequest and kReply
// whether it is in the call and in the answer.
template <class P>
struct Param {
    static_assert(!std::is_pointer_v<std::remove_cvref_t<P>>, "only interface pointers travel as pointers");
    using Storage = std::remove_cvref_t<P>;
    static constexpr bool kReply = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
    static Storage& Pass(Storage& s) { return s; }
    static result_t Request(Encoder& e, const Storage& arg) { return Put(e, arg); }
    static result_t TakeRequest(Decoder& d, Storage& s) { return Take(d, s); }
    static result_t PutReply(Encoder& e, const Storage& s, ozu::iid_t) {
        return kReply ? Put(e, s) : ozu::sOk;
    }
    template <class A>
    static result_t TakeReply(Decoder& d, A& arg, ozu::iid_t, bool) {
        if constexpr (kReply) {
            return Take(d, arg);
        } else {
            return ozu::sOk;
        }
    }
};

template <Interface I>
struct Param<I*> {
    using Storage = ozu::objptr_t<I>;
    static I* Pass(Storage& s) { return s.get(); }
    static result_t Request(Encoder& e, I* arg) { return e.context.PutObject(e.out, arg, ozu::IidOf<I>()); }
    static result_t TakeRequest(Decoder& d, Storage& s) { return Take(d, s); }
    static result_t PutReply(Encoder&, const Storage&, ozu::iid_t) { return ozu::sOk; }
    static result_t TakeReply(Decoder&, I*, ozu::iid_t, bool) { return ozu::sOk; }
};

// I** and void** receive an object; void** is of the interface named by the method's first argument.
template <class I>
struct ObjectOutParam {
    using Storage = OutObject<I>;
    static I** Pass(Storage& s) { return &s.p; }
    static result_t Request(Encoder&, I**) { return ozu::sOk; }
    static result_t TakeRequest(Decoder&, Storage&) { return ozu::sOk; }
    static result_t PutReply(Encoder& e, const Storage& s, ozu::iid_t iid) {
        return e.context.PutObject(e.out, static_cast<ozu::IObject*>(s.p), iid);
    }
    // A null answer after a failure leaves the caller's pointer as it was.
    static result_t TakeReply(Decoder& d, I** arg, ozu::iid_t iid, bool succeeded) {
        ozu::IObject* object = nullptr;
        const result_t result = d.context.TakeObject(d.in, iid, &object);
        if (OZU_FAILED(result)) {
            return result;
        }
        if (arg == nullptr) {
            ozu::ReleaseInterface(object);
        } else if (object != nullptr || succeeded) {
            *arg = static_cast<I*>(object);
        }
        return ozu::sOk;
    }
};

template <Interface I>
struct Param<I**> : ObjectOutParam<I> {
    static constexpr ozu::iid_t kIid = ozu::IidOf<I>();
};

template <>
struct Param<void**> : ObjectOutParam<void> {
    static constexpr ozu::iid_t kIid = 0;  // from the first argument
};

template <class P>
constexpr bool kObjectOut = std::is_pointer_v<P> && std::is_pointer_v<std::remove_pointer_t<P>>;

// The interface id an object out-parameter is sent as.
template <class P, class First>
ozu::iid_t OutIid(const First& first) {
    if constexpr (std::is_same_v<P, void**>) {
        static_assert(std::is_same_v<std::remove_cvref_t<First>, ozu::iid_t>,
                      "a void** out-parameter needs the interface id as the first argument");
        return first;
    } else if constexpr (kObjectOut<P>) {
        return Param<P>::kIid;
    } else {
        return 0;
    }
}

template <class... P>
struct FirstOf {
    using type = ozu::iid_t;
};
template <class P, class... Rest>
struct FirstOf<P, Rest...> {
    using type = P;
};

// ---- Methods -----------------------------------------------------------------------------------

template <class M>
struct MethodTraits;

#define TRANSPORT_METHOD_TRAITS(qualifiers, isConst)                 \
    template <class I, class R, class... A>                           \
    struct MethodTraits<R (I::*)(A...) qualifiers> {                  \
        static_assert(std::is_same_v<R, result_t>, "remote methods return result_t"); \
        using Interface = I;                                          \
        using Object = std::conditional_t<isConst, const I, I>;       \
    };
TRANSPORT_METHOD_TRAITS(, false)
TRANSPORT_METHOD_TRAITS(const, true)
TRANSPORT_METHOD_TRAITS(noexcept, false)
TRANSPORT_METHOD_TRAITS(const noexcept, true)
#undef TRANSPORT_METHOD_TRAITS

// Calls the stub's object: the request from the arguments, the answer into the out-parameters.
template <class... P>
result_t InvokeRemote(StubObject* self, uint32_t slot, P&&... args) {
    ByteWriter request;
    Encoder encoder{request, *self->channel};
    result_t result = ozu::sOk;
    (void)((OZU_SUCCEEDED(result = Param<P>::Request(encoder, args))) && ...);
    if (OZU_FAILED(result)) {
        return result;
    }
    Reply reply;
    result = self->channel->Invoke(*self, slot, request, reply);
    if (OZU_FAILED(result)) {
        return result;
    }
    ByteReader in(reply.Payload(), reply.End());
    Decoder decoder{in, *self->channel};
    result_t called = ozu::sOk;
    if (!in.TakeValue(called)) {
        self->channel->Fail();
        return ozu::remoting::eDisconnected;
    }
    if ((reply.flags & kReplyWithoutOutputs) != 0) {
        return called;
    }
    if constexpr (sizeof...(P) != 0) {
        const auto& first = std::get<0>(std::forward_as_tuple(args...));
        (void)((OZU_SUCCEEDED(result = Param<P>::TakeReply(decoder, args, OutIid<P>(first), OZU_SUCCEEDED(called)))) &&
               ...);
    }
    if (OZU_FAILED(result) || in.Left() != 0) {
        self->channel->Fail();
        return ozu::remoting::eDisconnected;
    }
    return called;
}

template <auto Method, uint32_t Slot, class M = std::remove_cvref_t<decltype(Method)>>
struct StubMethod;

#define TRANSPORT_STUB_METHOD(qualifiers)                                                   \
    template <auto Method, uint32_t Slot, class I, class... A>                            \
    struct StubMethod<Method, Slot, result_t (I::*)(A...) qualifiers> {                   \
        static result_t Call(StubObject* self, A... args) {                               \
            return InvokeRemote<A...>(self, Slot, std::forward<A>(args)...);              \
        }                                                                                 \
    };
TRANSPORT_STUB_METHOD()
TRANSPORT_STUB_METHOD(const)
TRANSPORT_STUB_METHOD(noexcept)
TRANSPORT_STUB_METHOD(const noexcept)
#undef TRANSPORT_STUB_METHOD

// Decodes the arguments of Method, calls it on object and encodes the result and out-parameters. An
// exception of the object becomes its result code, answered without out-parameters. A failure is
// returned only for arguments that cannot be decoded.
template <auto Method, class... P>
result_t DispatchWith(ozu::IObject* object, Decoder& in, Encoder& out, ozu::ITracer* tracer, uint8_t& flags) {
    using Traits = MethodTraits<std::remove_cvref_t<decltype(Method)>>;
    std::tuple<typename Param<P>::Storage...> locals;
    result_t decoded = ozu::sOk;
    std::apply([&](auto&... local) { (void)((OZU_SUCCEEDED(decoded = Param<P>::TakeRequest(in, local))) && ...); },
               locals);
    if (OZU_FAILED(decoded) || in.in.Left() != 0) {
        return OZU_FAILED(decoded) ? decoded : kBadBytes;
    }
    auto* target = static_cast<typename Traits::Object*>(static_cast<typename Traits::Interface*>(object));
    result_t called = ozu::sOk;
    try {
        called = std::apply([&](auto&... local) { return (target->*Method)(Param<P>::Pass(local)...); }, locals);
    } catch (...) {
        called = ozu::ManageException(tracer, "Exception in a remote call: ");
        out.out.PutValue(called);
        flags = kReplyWithoutOutputs;
        return ozu::sOk;
    }
    const size_t start = out.out.PayloadSize();
    out.out.PutValue(called);
    if constexpr (sizeof...(P) != 0) {
        result_t encoded = ozu::sOk;
        const auto& first = std::get<0>(locals);
        std::apply(
            [&](auto&... local) {
                (void)((OZU_SUCCEEDED(encoded = Param<P>::PutReply(out, local, OutIid<P>(first)))) && ...);
            },
            locals);
        if (OZU_FAILED(encoded)) {
            // The answer cannot be carried: its failure replaces the result.
            out.out.Truncate(start);
            out.out.PutValue(encoded);
            flags = kReplyWithoutOutputs;
        }
    }
    return ozu::sOk;
}

template <auto Method, class M = std::remove_cvref_t<decltype(Method)>>
struct Dispatcher;

#define TRANSPORT_DISPATCHER(qualifiers)                                                                \
    template <auto Method, class I, class... A>                                                        \
    struct Dispatcher<Method, result_t (I::*)(A...) qualifiers> {                                      \
        static result_t Run(ozu::IObject* object, Decoder& in, Encoder& out, ozu::ITracer* tracer, \
                            uint8_t& flags) {                                                          \
            return DispatchWith<Method, A...>(object, in, out, tracer, flags);                         \
        }                                                                                              \
    };
TRANSPORT_DISPATCHER()
TRANSPORT_DISPATCHER(const)
TRANSPORT_DISPATCHER(noexcept)
TRANSPORT_DISPATCHER(const noexcept)
#undef TRANSPORT_DISPATCHER

// ---- Interfaces --------------------------------------------------------------------------------

// The slots every stub shares.
uint32_t StubAddRef(StubObject* self) noexcept;
uint32_t StubRelease(StubObject* self) noexcept;
result_t StubQueryInterface(StubObject* self, ozu::iid_t iid, void** out);

// The virtual slot a pointer to a virtual member function names, or -1 when it names none.
int64_t VirtualSlotOf(const void* memberPointer, size_t size) noexcept;

template <class M>
int64_t VirtualSlot(M method) noexcept {
    return VirtualSlotOf(&method, sizeof(method));
}

using SlotFn = void (*)();

template <size_t N>
struct StubTable {
    std::ptrdiff_t offsetToTop;
    const std::type_info* type;
    SlotFn slots[N];
};

template <class I, class Methods>
struct InterfaceBuilder;

template <class I, auto... Methods>
struct InterfaceBuilder<I, ozu::remoting::MethodList<Methods...>> {
    static constexpr uint32_t kSlots = 3 + sizeof...(Methods);
    static constexpr auto kMethods = std::tuple{Methods...};

    template <size_t... Ix>
    static const InterfaceInfo& Build(std::index_sequence<Ix...>) {
        static const StubTable<kSlots> table{
            0,
            &typeid(I),
            {reinterpret_cast<SlotFn>(&StubAddRef), reinterpret_cast<SlotFn>(&StubRelease),
             reinterpret_cast<SlotFn>(&StubQueryInterface),
             reinterpret_cast<SlotFn>(&StubMethod<std::get<Ix>(kMethods), 3 + Ix>::Call)...}};
        static const DispatchFn dispatch[kSlots] = {nullptr, nullptr,
                                                    &Dispatcher<&ozu::IObject::QueryInterface>::Run,
                                                    &Dispatcher<std::get<Ix>(kMethods)>::Run...};
        static const InterfaceInfo info{ozu::IidOf<I>(), &table.slots[0], kSlots, dispatch,
                                        ((VirtualSlot(std::get<Ix>(kMethods)) == int64_t{3 + Ix}) && ... && true)};
        return info;
    }

    static const InterfaceInfo& Get() { return Build(std::make_index_sequence<sizeof...(Methods)>{}); }
};

template <class I>
const InterfaceInfo& InterfaceOf() {
    return InterfaceBuilder<I, typename ozu::remoting::RemoteInterface<I>::Methods>::Get();
}

}  // namespace platform::transport
