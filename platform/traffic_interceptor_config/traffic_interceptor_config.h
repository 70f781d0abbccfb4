#pragma once
// The traffic interceptor's configuration: the network settings in use, kept in
// private/storage/netSettings.xml (doc/app_settings_xml.md) and read back when the platform starts.
// Any thread may call it.

#include <string>

#include "install/install_paths.h"
#include "product_bl/app_settings/platform_settings.h"

namespace platform {

inline constexpr auto kNetSettingsPath =
    qel::install::Join(qel::install::kDataDir, "/private/storage/netSettings.xml");

// The configuration kept at path, loaded, with one reference; a file that cannot be read fails.
result_t CreateTrafficInterceptorConfig(qel::ITrafficInterceptorConfig** out,
                                        const std::string& path = kNetSettingsPath.c_str());

}  // namespace platform
