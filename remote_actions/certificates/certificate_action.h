#pragma once

// What the certificate commands share: each lives on the process heap rather than in the local
// locator's allocator and takes only the tracer from the locator; each works through the service's
// root certificate store.

#include <utility>

#include "control/command_interfaces/action.h"
#include "ozu/containers/allocator.h"
#include "ozu/object/object.h"
#include "qel_common/protection/root_certificates.h"

namespace qel::remote_actions {

// A new T(args...) on the process heap with one reference, raising the module's count of live objects
// while it lives. Running out of memory throws std::bad_alloc; the constructor's exceptions pass
// through, the memory freed.
template <class T, class... Args>
ozu::objptr_t<IAction> CreateOnHeap(Args&&... args) {
    return ozu::objptr_t<IAction>(
        ozu::detail::ObjectImpl<T, ozu::abi_v2_allocator>::Create(std::forward<Args>(args)...), false);
}

// The service's root certificate store; throws ozu::CheckResultFailedException "Cannot get
// root_certificates::ICertificateManager interface" with the code when the service gives none.
ozu::objptr_t<root_certificates::ICertificateManager> CertificateManager(ozu::IServiceLocator* remote);

}  // namespace qel::remote_actions
