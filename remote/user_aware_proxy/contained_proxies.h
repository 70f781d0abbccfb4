#pragma once

// qel::remote::ContainedProxies<P...>: the proxies of one control connection as members of its locator,
// one ContainedObject<P> for each type of the list. They are built in list order, each with the product
// locator and the connection's access record, and torn down in reverse; Find folds the list into the
// lookup by interface id. Each P names the interface it serves as P::Served; a list with a type twice,
// or with two proxies of one interface, does not compile. Fixed once built, so any thread may call Find.

#include <array>
#include <cstddef>

#include "ozu/rtl/object.h"
#include "qel_common/transport/remote_declaration.h"
#include "remote/remote_auth/access_record.h"
#include "remote/user_aware_proxy/contained_object.h"

namespace qel::remote {

namespace detail {

template <class P>
struct ProxySlot {
    ProxySlot(ozu::IObject* owner, ozu::IServiceLocator* locator, const AccessRecord* record)
        : proxy(owner, locator, record) {}

    ContainedObject<P> proxy;
};

template <std::size_t N>
constexpr bool AllDifferent(const std::array<ozu::iid_t, N>& ids) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (ids[i] == ids[j]) {
                return false;
            }
        }
    }
    return true;
}

template <class I, class... Of>
constexpr bool IsOneOf() {
    return ((ozu::IidOf<I>() == ozu::IidOf<Of>()) || ...);
}

}  // namespace detail

template <class... P>
class ContainedProxies : private detail::ProxySlot<P>... {
public:
    static_assert(detail::AllDifferent(std::array<ozu::iid_t, sizeof...(P)>{
                      ozu::IidOf<typename P::Served>()...}),
                  "two proxies of the list serve the same interface");

    // REQUIRES: owner is the object these are members of; record outlives them.
    ContainedProxies(ozu::IObject* owner, ozu::IServiceLocator* locator, const AccessRecord* record)
        : detail::ProxySlot<P>(owner, locator, record)... {}

    // The proxy that serves iid, seen as that interface, or null. No reference is taken.
    void* Find(ozu::iid_t iid) noexcept {
        void* view = nullptr;
        (void)((iid == ozu::IidOf<typename P::Served>() &&
                (view = static_cast<typename P::Served*>(&Proxy<P>()), true)) ||
               ...);
        return view;
    }

    // Whether every proxy serves one of the interfaces I (for a check when it compiles).
    template <class... I>
    static constexpr bool ServeOnly(ozu::remoting::InterfaceList<I...>) {
        return (detail::IsOneOf<typename P::Served, I...>() && ...);
    }

private:
    template <class Q>
    ContainedObject<Q>& Proxy() noexcept {
        return detail::ProxySlot<Q>::proxy;
    }
};

}  // namespace qel::remote
