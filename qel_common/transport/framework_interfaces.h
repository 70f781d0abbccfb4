#pragma once

// The framework's own interfaces on the control channel. Every remote interface also answers
// QueryInterface remotely; ozu::IObject itself has no methods of its own to carry.

#include "ozu/rtl/object.h"
#include "qel_common/transport/remote_declaration.h"

#define OZU_REMOTE_OBJECT_METHODS(M)
OZU_REMOTE_INTERFACE(ozu::IObject, OZU_REMOTE_OBJECT_METHODS);

#define OZU_REMOTE_SERVICE_LOCATOR_METHODS(M) \
    M(GetService, (ozu::iid_t iid, uint32_t key, void** out), (iid, key, out))
OZU_REMOTE_INTERFACE(ozu::IServiceLocator, OZU_REMOTE_SERVICE_LOCATOR_METHODS);
