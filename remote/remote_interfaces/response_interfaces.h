#pragma once

// The response manager's interface on the control channel.

#include "qel_common/response/response_manager.h"
#include "qel_common/transport/remote_declaration.h"

#define QEL_RESPONSE_MANAGER_METHODS(M) \
    M(RawResponse, (qel::response::ClientId client, const ozu::types::string8_t& message), (client, message))
OZU_REMOTE_INTERFACE(qel::IResponseManager, QEL_RESPONSE_MANAGER_METHODS);
