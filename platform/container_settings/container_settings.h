#pragma once
// The container settings holder: the container settings in use, kept in
// private/storage/containerSettings.xml (doc/app_settings_xml.md) and read back when the platform
// starts. Any thread may call it.

#include <string>

#include "install/install_paths.h"
#include "product_bl/app_settings/platform_settings.h"

namespace platform {

inline constexpr auto kContainerSettingsPath =
    qel::install::Join(qel::install::kDataDir, "/private/storage/containerSettings.xml");

// The holder kept at path, loaded, with one reference; a file that cannot be read fails.
result_t CreateContainerSettingsHolder(qel::IContainerSettingsHolder** out,
                                       const std::string& path = kContainerSettingsPath.c_str());

}  // namespace platform
