#pragma once
// The traffic interceptor's configuration: the network settings in use, kept in
// private/storage/netSettings.xml (doc/app_settings_xml.md) and read back when the platform starts.
// Any thread may call it.

#include <string>

#include "install/install_paths.h"
#include "ozu/trace/trace.h"
#include "qel_common/app_settings/platform_settings.h"

namespace platform {

inline constexpr auto& kNetSettingsPath = qel::install::kNetSettingsFile;

// The configuration kept at path, loaded, with one reference; a damaged file gives way to its last good copy
// or the defaults and is reported, traced by tracer (may be null).
result_t CreateTrafficInterceptorConfig(qel::ITrafficInterceptorConfig** out,
                                        const std::string& path = kNetSettingsPath.c_str(),
                                        ozu::ITracer* tracer = nullptr);

}  // namespace platform
