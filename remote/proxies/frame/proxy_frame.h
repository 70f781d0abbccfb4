#pragma once

// The frame of every role-checked proxy that a control connection is served through. A proxy
// implements the served interface itself; each call is traced, checked against the connection's role,
// and forwarded to the real component, which the proxy fetches from the service locator on the first
// allowed call. A credential argument is never passed on: the connection's own goes in its place, so a
// caller can neither skip the check nor speak for another user.
//
// A proxy is declared once, as the table of its methods with their checks, over the interface's
// remote declaration (remote/remote_interfaces/):
//
//   inline constexpr ProxyMethod kTaskManagerProxyMethods[] = {
//       {"GetTaskList(...)", Access::AuditorOrUser},     // the text traced for the call
//       Refused("SetSettings(...)"),                     // never forwarded, eAccessDenied
//       ...                                              // one row per method, in slot order
//   };
//   QEL_REMOTE_PROXY(TaskManagerProxy, qel::IQelTaskManager, kTaskManagerProxyMethods,
//   QEL_TASK_MANAGER_METHODS);
//
// The rows must name the methods in the order of the declaration, which is checked when it compiles.
// A method that hands on something of the connection's in place of an argument (the connection's user
// as the author of a change) specializes Forwarding for that method, before the QEL_REMOTE_PROXY line.
// A change initiator (const qel::InitiatorInfo&) is always passed on as the connection's: the kind the
// caller gives, but User for a claim of the security center from any connection other than the
// administration network agent's, with the connection's user. A proxy whose bases must come in another
// order names them: QEL_REMOTE_PROXY_WITH_BASES(..., GetterFirst, ...).
// Proxies are members of the connection's locator (qel::ContainedObject) and have no count of their own.
// Any transport thread may call them at once; the access record is written before the locator is bound
// to the connection and only read afterwards. REQUIRES: the record outlives the proxy.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/object.h"
#include "ozu/trace/trace.h"
#include "qel_common/transport/remote_declaration.h"
#include "qel_common/types/initiator_info.h"
#include "remote/proxies/frame/interface_getter.h"
#include "remote/remote_auth/access_record.h"

namespace qel::remote {

// What a method of a proxy does with a call.
enum class Handling : std::uint8_t {
    Forward,         // check, then forward; exceptions reach the remote-call layer
    ForwardNoThrow,  // the same, with every exception turned into its result code
    Refuse,          // no check, never forwarded: always eAccessDenied
};

struct ProxyMethod {
    const char* signature;  // traced after "virtual result_t <proxy class>::"
    Access access;
    Handling handling = Handling::Forward;
    const char* warning = nullptr;  // a refused method's warning record, when it has one
    // The interface that a failed fetch names for this method, when not the served one.
    const char* fetchedName = nullptr;
};

constexpr ProxyMethod NoThrow(const char* signature, Access access) {
    return {signature, access, Handling::ForwardNoThrow};
}

constexpr ProxyMethod Refused(const char* signature) {
    return {signature, Access::Admin, Handling::Refuse};
}

// Refused, with the warning traced at level 500 after the call's record.
constexpr ProxyMethod RefusedWithWarning(const char* signature, const char* warning) {
    return {signature, Access::Admin, Handling::Refuse, warning};
}

// A method whose failed fetch names interfaceName ("IHostBlocker") in place of the served interface.
constexpr ProxyMethod FetchNaming(const char* signature, Access access, const char* interfaceName) {
    return {signature, access, Handling::Forward, nullptr, interfaceName};
}

// How an allowed call of Method reaches the component: with the caller's arguments, the credential
// aside. Specialized, with the same parameters after the connection and the component, for a method
// that passes on something of the connection's in place of what the caller sent.
template <auto Method>
struct Forwarding {
    template <class I, class... A>
    static result_t Call(const AccessAuthorizerProxy&, I& component, A&&... arguments) {
        return (component.*Method)(std::forward<A>(arguments)...);
    }
};

struct ProxyDescription {
    const char* className;      // qel::remote::TaskManagerProxy
    const char* interfaceName;  // IQelTaskManager, for the fetch-failure message
    const char* sourceFile;     // where failed checks are located
    std::span<const ProxyMethod> methods;
};

namespace detail {

// "qel::IQelTaskManager" -> "IQelTaskManager".
constexpr const char* UnqualifiedName(const char* name) {
    const char* last = name;
    for (const char* p = name; *p != '\0'; ++p) {
        if (p[0] == ':' && p[1] == ':') {
            last = p + 2;
        }
    }
    return last;
}

// Whether the row's signature is that of the method called name.
constexpr bool SignatureNames(const char* signature, std::string_view name) {
    const std::string_view text(signature);
    return text.size() > name.size() && text.substr(0, name.size()) == name && text[name.size()] == '(';
}

void TraceCall(ozu::ITracer* tracer, const ProxyDescription& description, const ProxyMethod& method) noexcept;
void TraceRefusal(ozu::ITracer* tracer, const ProxyMethod& method) noexcept;
void TraceFetchFailure(ozu::ITracer* tracer, const ProxyDescription& description, const ProxyMethod& method,
                       std::int32_t line, result_t result) noexcept;

}  // namespace detail

// The common order of a proxy's bases after the served interface: the object root (allocator, tracer,
// locator), the access checks, the served component's getter.
template <class I>
class RootFirst : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                  public AccessAuthorizerProxy,
                  public InterfaceGetter<I> {
public:
    RootFirst(ozu::IServiceLocator* locator, const AccessRecord* record)
        : ObjectRootEx(locator), AccessAuthorizerProxy(record) {}

protected:
    ~RootFirst() = default;
};

// The order of the application-control facade's proxies: the access checks and the getter, with its
// mutex, before the object root. The getter is built before the allocator and the tracer are asked
// for, and is torn down again when either is refused.
template <class I, class Getter = InterfaceGetter<I>>
class GetterFirst : public AccessAuthorizerProxy,
                    public Getter,
                    public ozu::ObjectRootEx<ozu::DefaultServiceStrategy> {
public:
    GetterFirst(ozu::IServiceLocator* locator, const AccessRecord* record)
        : AccessAuthorizerProxy(record), ObjectRootEx(locator) {}

protected:
    ~GetterFirst() = default;
};

template <class I, template <class> class Bases = RootFirst>
class ProxyFrame : public I, public Bases<I>, ozu::NonCopyable {
public:
    using Served = I;

    // Takes the allocator, the tracer and a reference to locator (ozu::GetInterfaceException when one
    // is missing); the served component is not asked for until a call needs it.
    ProxyFrame(ozu::IServiceLocator* locator, const AccessRecord* record) : Bases<I>(locator, record) {}

protected:
    ~ProxyFrame() = default;

    // One call of Method, number index of description, with its arguments: Call<M>(...)(a, b).
    template <auto Method>
    struct Invocation {
        const ProxyFrame& frame;
        const ProxyDescription& description;
        std::size_t index;
        std::int32_t line;

        template <class... A>
        result_t operator()(A&&... args) const {
            const ProxyMethod& row = description.methods[index];
            if (row.handling != Handling::ForwardNoThrow) {
                return Run(row, std::forward<A>(args)...);
            }
            try {
                return Run(row, std::forward<A>(args)...);
            } catch (...) {
                return ozu::ManageException(frame.GetTracer(), nullptr);
            }
        }

        template <class... A>
        result_t Run(const ProxyMethod& row, A&&... args) const {
            ozu::ITracer* tracer = frame.GetTracer();
            detail::TraceCall(tracer, description, row);
            if (row.handling == Handling::Refuse) {
                detail::TraceRefusal(tracer, row);
                return ozu::eAccessDenied;
            }
            const result_t checked = frame.CheckAccess(tracer, row.access, description.sourceFile, line);
            if (OZU_FAILED(checked)) {
                return checked;
            }
            const result_t fetched = frame.InterfaceGetter<I>::Get(frame.GetServiceLocator());
            if (OZU_FAILED(fetched)) {
                detail::TraceFetchFailure(tracer, description, row, line, fetched);
                return fetched;
            }
            // Work of the call that may take long can tell when the connection's peer has gone.
            const tools::CallerScope caller(frame.CallerPresence());
            // Arguments taken by value are copied here, for this call only.
            return Forwarding<Method>::Call(frame, frame.InterfaceGetter<I>::Interface(),
                                            frame.Pass(std::forward<A>(args))...);
        }
    };

    template <auto Method>
    Invocation<Method> Call(const ProxyDescription& description, std::size_t index,
                            std::int32_t line) const noexcept {
        return {*this, description, index, line};
    }

private:
    // Only the administration network agent speaks for the security center; any other kind is kept.
    types::Initiator::Type ChangeInitiator(types::Initiator::Type claimed) const noexcept {
        return claimed == types::Initiator::SecurityCenter && !this->FromNetworkAgent()
                   ? types::Initiator::User
                   : claimed;
    }

    // The connection's credential in place of the caller's, an initiator made for the call in place of
    // the caller's (it lives until the call returns); every other argument as it came.
    template <class A>
    decltype(auto) Pass(A&& argument) const {
        if constexpr (std::is_same_v<A, const ozu::optional_t<UserCred>&>) {
            return this->GetUserCred();
        } else if constexpr (std::is_same_v<std::remove_cvref_t<A>, InitiatorInfo>) {
            return InitiatorInfo{ChangeInitiator(argument.initiator), this->GetConnectionUser()};
        } else {
            return std::forward<A>(argument);
        }
    }
};

}  // namespace qel::remote

#define QEL_REMOTE_PROXY_DETAIL_METHOD(name, parameters, arguments, ...)                                    \
    result_t name parameters __VA_ARGS__ override {                                                         \
        static constexpr std::size_t kIndex = ::ozu::remoting::SlotOf<Served, &Served::name>() - 3;         \
        static_assert(::qel::remote::detail::SignatureNames(kDescription.methods[kIndex].signature, #name), \
                      "the proxy's table does not follow the interface's methods");                         \
        return this->template Call<&Served::name>(kDescription, kIndex, __LINE__) arguments;                \
    }

// Declares qel::remote::Class, the proxy of Interface with the table methodTable, over METHODS, the
// interface's remote declaration. A failed fetch names the interface without its namespace.
#define QEL_REMOTE_PROXY(Class, Interface, methodTable, METHODS)                                   \
    QEL_REMOTE_PROXY_DECLARE(Class, Interface, ::qel::remote::detail::UnqualifiedName(#Interface), \
                             ::qel::remote::RootFirst, methodTable, METHODS)

// The same, with the failed fetch naming the interface as interfaceName ("threats::IQbStorage").
#define QEL_REMOTE_PROXY_NAMED(Class, Interface, interfaceName, methodTable, METHODS) \
    QEL_REMOTE_PROXY_DECLARE(Class, Interface, interfaceName, ::qel::remote::RootFirst, methodTable, METHODS)

// The same, with the frame's bases in the order Bases gives (RootFirst or GetterFirst).
#define QEL_REMOTE_PROXY_WITH_BASES(Class, Interface, Bases, methodTable, METHODS)                        \
    QEL_REMOTE_PROXY_DECLARE(Class, Interface, ::qel::remote::detail::UnqualifiedName(#Interface), Bases, \
                             methodTable, METHODS)

#define QEL_REMOTE_PROXY_DECLARE(Class, Interface, interfaceName, Bases, methodTable, METHODS)               \
    class Class : public ::qel::remote::ProxyFrame<Interface, Bases> {                                       \
    public:                                                                                                  \
        static constexpr ::qel::remote::ProxyDescription kDescription{"qel::remote::" #Class, interfaceName, \
                                                                      __FILE__, methodTable};                \
        static_assert(                                                                                       \
            std::size(methodTable) ==                                                                        \
                std::tuple_size_v<decltype(::ozu::remoting::RemoteInterface<Interface>::kMethods)>,          \
            "the proxy's table needs one row per method");                                                   \
                                                                                                             \
        using ProxyFrame::ProxyFrame;                                                                        \
        METHODS(QEL_REMOTE_PROXY_DETAIL_METHOD)                                                              \
    }
