/*
 * Carries the cloud-network proxy settings, a mode switch and a list of ports, each through an
 * interface of its own; of the three, only the proxy settings can also be read back through these
 * calls.
 */
#pragma once

// The cloud-network and network-agent settings on the control channel, and the port record they carry.

#include <tuple>

#include "qel_common/ixa/ixa_settings.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

template <>
struct ozu::remoting::WireFields<qel::TelvoPort> {
    static constexpr auto kFields = std::tuple{&qel::TelvoPort::number, &qel::TelvoPort::protocol};
};

// SetToDefault has no parameters, yet both empty pairs of parentheses must stay, since M expects a
// parameter list and a name list.
#define QEL_IXA_PROXY_SETTINGS_METHODS(M)                                              \
    M(SetProxySettings, (const qel::settings::PmxIxaSettings& settings), (settings))   \
    M(GetProxySettings, (qel::settings::PmxIxaSettings & settings), (settings), const) \
    M(SetToDefault, (), ())
OZU_REMOTE_INTERFACE(qel::IIxaProxySettings, QEL_IXA_PROXY_SETTINGS_METHODS);

#define QEL_PCLOUD_MODE_CONTROL_METHODS(M) M(SetPCloudMode, (bool enabled), (enabled))
OZU_REMOTE_INTERFACE(qel::IPCloudModeControl, QEL_PCLOUD_MODE_CONTROL_METHODS);

#define QEL_TELVO_PORTS_METHODS(M) \
    M(SetTelvoPorts, (const ozu::types::vector_t<qel::TelvoPort>& ports), (ports))
OZU_REMOTE_INTERFACE(qel::ITelvoPorts, QEL_TELVO_PORTS_METHODS);
