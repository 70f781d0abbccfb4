#pragma once

// The response manager's interface on the control channel.

#include "remote/proxies/response_manager/response_manager.h"
#include "remote/transport_interfaces/remote_declaration.h"

#define QEL_RESPONSE_MANAGER_METHODS(M) \
    M(RawResponse, (qel::response::ClientId client, const ozu::types::string8_t& message), (client, message))
OZU_REMOTE_INTERFACE(qel::IResponseManager, QEL_RESPONSE_MANAGER_METHODS);
