#pragma once

// qel::remote::InterfaceGetter<I>: a proxy's reference to the component it serves, fetched from the
// service locator by the first call that needs it and kept until the proxy ends. A failed fetch keeps
// nothing, so the next call asks the locator again. Any thread may call Get; two first calls at once
// fetch once.

#include <mutex>

#include "ozu/rtl/object.h"

namespace qel::remote {

template <class I>
class InterfaceGetter {
public:
    // sOk once the component is held; otherwise the locator's failure. REQUIRES: locator is not null.
    result_t Get(ozu::IServiceLocator* locator) const {
        std::lock_guard lock(m_mutex);
        if (m_interface) {
            return ozu::sOk;
        }
        // The locator writes the out-pointer only on success.
        return locator->GetService(ozu::IidOf<I>(), 0, reinterpret_cast<void**>(m_interface.Ref()));
    }

    // REQUIRES: Get has succeeded; the pointer does not change afterwards.
    I& Interface() const noexcept { return *m_interface.get(); }

private:
    mutable ozu::objptr_t<I> m_interface;
    mutable std::recursive_mutex m_mutex;
};

}  // namespace qel::remote
