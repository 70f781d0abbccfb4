#pragma once
// Client calls and server dispatch of the carried interfaces, both made from each interface's one
// declaration (ozu::remoting::RemoteInterface<I>::kMethods). The caller of a method encodes the
// arguments a stub hands over, calls through the connection and decodes the answer into the
// out-parameters; the dispatch of a method decodes the arguments into locals, calls the object and
// encodes the result and the out-parameters. InterfaceOf<I>() gathers both for one interface; the side
// that carries I hands it to the transport (ICarriedInterfaces), which keeps only that.
//
// Stateless templates; any thread.

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "qel_common/transport/codec.h"
#include "qel_common/transport/remote_declaration.h"
#include "qel_common/transport/transport_interfaces.h"
#include "qel_common/transport/wire.h"

namespace ozu::remoting {

struct InterfaceInfo;

// Reads the answer of a call while the connection holds its frame: the callee's result, then the
// out-parameters unless flags say otherwise (kReplyWithoutOutputs).
class ReplyReader {
public:
    virtual result_t Read(const uint8_t* payload, const uint8_t* end, uint8_t flags) = 0;

protected:
    ~ReplyReader() = default;
};

// The connection as the callers use it.
class CallChannel : public CodecContext {
public:
    // Sends a call to the peer's object handle and waits for the answer, which it hands to reader; a
    // failure before that means no answer. Returns what reader returns.
    virtual result_t Invoke(uint32_t handle, ozu::iid_t iid, uint32_t slot, ByteWriter& request,
                            ReplyReader& reader) = 0;
    // The answer of a call could not be decoded: the peer is not to be trusted any more.
    virtual void Fail() noexcept = 0;

protected:
    ~CallChannel() = default;
};

// Decodes the arguments, calls object and encodes the answer (flags: kReplyWithoutOutputs); a failure
// only for arguments that cannot be decoded.
using DispatchFn = result_t (*)(ozu::IObject* object, Decoder& in, Encoder& out, ozu::ITracer* tracer,
                                uint8_t& flags);
// Calls the far object of stub with the arguments at args (see ozu::remoting::StubChannel::Call).
using CallFn = result_t (*)(CallChannel& channel, const ozu::remoting::StubCore& stub, uint32_t slot,
                            void* const* args);

// An interface the transport carries. Slot 2 is QueryInterface, 3 on the declared methods.
struct InterfaceInfo {
    ozu::iid_t iid = 0;
    ozu::remoting::StubCore* (*createStub)(ozu::remoting::StubChannel& channel, uint32_t handle,
                                           const InterfaceInfo& info) = nullptr;
    uint32_t slots = 0;
    const DispatchFn* dispatch = nullptr;
    const CallFn* callers = nullptr;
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
    static constexpr bool kReply =
        std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
    static_assert(!(kReply && kIsByteRange<Storage>),
                  "a byte range points into its frame: it cannot come back");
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

// A zero-terminated UTF-16 text (ozu::types::cstr16_t) travels as an optional string, absent for null;
// the callee is handed a pointer into its copy.
template <>
struct Param<ozu::types::cstr16_t> {
    using Storage = ozu::optional_t<ozu::types::string16_t>;
    static ozu::types::cstr16_t Pass(Storage& s) { return s.has_value() ? s->c_str() : nullptr; }
    static result_t Request(Encoder& e, ozu::types::cstr16_t arg) {
        return arg == nullptr ? Put(e, false) : Put(e, Storage(ozu::types::string16_t(arg)));
    }
    static result_t TakeRequest(Decoder& d, Storage& s) { return Take(d, s); }
    static result_t PutReply(Encoder&, const Storage&, ozu::iid_t) { return ozu::sOk; }
    static result_t TakeReply(Decoder&, ozu::types::cstr16_t, ozu::iid_t, bool) { return ozu::sOk; }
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

// A record by pointer, which may be null: on the way there a present flag and the record, and the record
// again in the answer when it was there.
template <class T>
requires(!Interface<T> && !std::is_pointer_v<T> && !std::is_void_v<T> &&
         !std::is_const_v<T>) struct Param<T*> {
    using Storage = ozu::optional_t<T>;
    static T* Pass(Storage& s) { return s ? &*s : nullptr; }
    static result_t Request(Encoder& e, T* arg) {
        OZU_RETURN_IF_FAILED(Put(e, arg != nullptr));
        return arg != nullptr ? Put(e, *arg) : ozu::sOk;
    }
    static result_t TakeRequest(Decoder& d, Storage& s) { return Take(d, s); }
    static result_t PutReply(Encoder& e, const Storage& s, ozu::iid_t) { return s ? Put(e, *s) : ozu::sOk; }
    static result_t TakeReply(Decoder& d, T* arg, ozu::iid_t, bool) {
        return arg != nullptr ? Take(d, *arg) : ozu::sOk;
    }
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
constexpr bool kObjectOut = std::conjunction_v<std::is_pointer<P>, std::is_pointer<std::remove_pointer_t<P>>>;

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

// ---- Methods -----------------------------------------------------------------------------------

template <class M>
struct MethodTraits;

#define TRANSPORT_METHOD_TRAITS(qualifiers, isConst)                                  \
    template <class I, class R, class... A>                                           \
    struct MethodTraits<R (I::*)(A...) qualifiers> {                                  \
        static_assert(std::is_same_v<R, result_t>, "remote methods return result_t"); \
        using Interface = I;                                                          \
        using Object = std::conditional_t<isConst, const I, I>;                       \
    };
TRANSPORT_METHOD_TRAITS(, false)
TRANSPORT_METHOD_TRAITS(const, true)
TRANSPORT_METHOD_TRAITS(noexcept, false)
TRANSPORT_METHOD_TRAITS(const noexcept, true)
#undef TRANSPORT_METHOD_TRAITS

// Calls the far object with the arguments at args: the request from them, the answer into the
// out-parameters.
template <class... P, size_t... Ix>
result_t CallWith(CallChannel& channel, const ozu::remoting::StubCore& stub, uint32_t slot, void* const* args,
                  std::index_sequence<Ix...>) {
    std::tuple<std::remove_reference_t<P>&...> arguments{
        *static_cast<std::remove_reference_t<P>*>(args[Ix])...};
    ByteWriter request;
    [[maybe_unused]] Encoder encoder{request, channel};  // unused by a method without arguments
    result_t result = ozu::sOk;
    (void)((OZU_SUCCEEDED(result = Param<P>::Request(encoder, std::get<Ix>(arguments)))) && ...);
    if (OZU_FAILED(result)) {
        return result;
    }
    // The answer into the out-parameters.
    struct Answer final : ReplyReader {
        CallChannel& channel;
        std::tuple<std::remove_reference_t<P>&...>& arguments;
        Answer(CallChannel& channel, std::tuple<std::remove_reference_t<P>&...>& arguments) noexcept
            : channel(channel), arguments(arguments) {}

        result_t Read(const uint8_t* payload, const uint8_t* end, uint8_t flags) override {
            ByteReader in(payload, end);
            [[maybe_unused]] Decoder decoder{in, channel};  // unused by a method without arguments
            result_t called = ozu::sOk;
            if (!in.TakeValue(called)) {
                channel.Fail();
                return ozu::remoting::eDisconnected;
            }
            if ((flags & kReplyWithoutOutputs) != 0) {
                return called;
            }
            result_t result = ozu::sOk;
            if constexpr (sizeof...(P) != 0) {
                const auto& first = std::get<0>(arguments);
                (void)((OZU_SUCCEEDED(result =
                                          Param<P>::TakeReply(decoder, std::get<Ix>(arguments),
                                                              OutIid<P>(first), OZU_SUCCEEDED(called)))) &&
                       ...);
            }
            if (OZU_FAILED(result) || in.Left() != 0) {
                channel.Fail();
                return ozu::remoting::eDisconnected;
            }
            return called;
        }
    } answer(channel, arguments);
    return channel.Invoke(stub.Handle(), stub.Iid(), slot, request, answer);
}

template <auto Method, class M = std::remove_cvref_t<decltype(Method)>>
struct Caller;

#define TRANSPORT_CALLER(qualifiers)                                                                  \
    template <auto Method, class I, class... A>                                                       \
    struct Caller<Method, result_t (I::*)(A...) qualifiers> {                                         \
        static result_t Run(CallChannel& channel, const ozu::remoting::StubCore& stub, uint32_t slot, \
                            void* const* args) {                                                      \
            return CallWith<A...>(channel, stub, slot, args, std::index_sequence_for<A...>{});        \
        }                                                                                             \
    };
TRANSPORT_CALLER()
TRANSPORT_CALLER(const)
TRANSPORT_CALLER(noexcept)
TRANSPORT_CALLER(const noexcept)
#undef TRANSPORT_CALLER

// Decodes the arguments of Method, calls it on object and encodes the result and out-parameters. An
// exception of the object becomes its result code, answered without out-parameters. A failure is
// returned only for arguments that cannot be decoded.
template <auto Method, class... P>
result_t DispatchWith(ozu::IObject* object, Decoder& in, Encoder& out, ozu::ITracer* tracer, uint8_t& flags) {
    using Traits = MethodTraits<std::remove_cvref_t<decltype(Method)>>;
    std::tuple<typename Param<P>::Storage...> locals;
    result_t decoded = ozu::sOk;
    std::apply(
        [&](auto&... local) { (void)((OZU_SUCCEEDED(decoded = Param<P>::TakeRequest(in, local))) && ...); },
        locals);
    if (OZU_FAILED(decoded) || in.in.Left() != 0) {
        return OZU_FAILED(decoded) ? decoded : kBadBytes;
    }
    auto* target = static_cast<typename Traits::Object*>(static_cast<typename Traits::Interface*>(object));
    result_t called = ozu::sOk;
    try {
        called =
            std::apply([&](auto&... local) { return (target->*Method)(Param<P>::Pass(local)...); }, locals);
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

#define TRANSPORT_DISPATCHER(qualifiers)                                                           \
    template <auto Method, class I, class... A>                                                    \
    struct Dispatcher<Method, result_t (I::*)(A...) qualifiers> {                                  \
        static result_t Run(ozu::IObject* object, Decoder& in, Encoder& out, ozu::ITracer* tracer, \
                            uint8_t& flags) {                                                      \
            return DispatchWith<Method, A...>(object, in, out, tracer, flags);                     \
        }                                                                                          \
    };
TRANSPORT_DISPATCHER()
TRANSPORT_DISPATCHER(const)
TRANSPORT_DISPATCHER(noexcept)
TRANSPORT_DISPATCHER(const noexcept)
#undef TRANSPORT_DISPATCHER

// ---- Interfaces --------------------------------------------------------------------------------

template <class I>
ozu::remoting::StubCore* CreateStub(ozu::remoting::StubChannel& channel, uint32_t handle,
                                    const InterfaceInfo& info) {
    return new ozu::remoting::Stub<I>(channel, handle, ozu::IidOf<I>(), &info);
}

template <class I>
struct InterfaceBuilder {
    static constexpr auto& kMethods = ozu::remoting::RemoteInterface<I>::kMethods;
    static constexpr size_t kCount = std::tuple_size_v<std::remove_cvref_t<decltype(kMethods)>>;

    template <size_t... Ix>
    static const InterfaceInfo& Build(std::index_sequence<Ix...>) {
        static const DispatchFn dispatch[] = {nullptr, nullptr,
                                              &Dispatcher<&ozu::IObject::QueryInterface>::Run,
                                              &Dispatcher<std::get<Ix>(kMethods)>::Run...};
        static const CallFn callers[] = {nullptr, nullptr, &Caller<&ozu::IObject::QueryInterface>::Run,
                                         &Caller<std::get<Ix>(kMethods)>::Run...};
        static const InterfaceInfo info{ozu::IidOf<I>(), &CreateStub<I>, static_cast<uint32_t>(3 + kCount),
                                        dispatch, callers};
        return info;
    }
};

template <class I>
const InterfaceInfo& InterfaceOf() {
    return InterfaceBuilder<I>::Build(std::make_index_sequence<InterfaceBuilder<I>::kCount>{});
}

}  // namespace ozu::remoting
