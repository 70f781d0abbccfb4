#pragma once
// The container settings holder: the container settings in use, kept in
// private/storage/containerSettings.xml (doc/app_settings_xml.md) and read back when the platform
// starts. Any thread may call it.

#include <string>

#include "install/install_paths.h"
#include "ozu/trace/trace.h"
#include "qel_common/app_settings/platform_settings.h"

namespace platform {

inline constexpr auto& kContainerSettingsPath = qel::install::kContainerSettingsFile;

// The holder kept at path, loaded, with one reference; a damaged file gives way to its last good copy or the
// defaults and is reported, traced by tracer (may be null).
result_t CreateContainerSettingsHolder(qel::IContainerSettingsHolder** out,
                                       const std::string& path = kContainerSettingsPath.c_str(),
                                       ozu::ITracer* tracer = nullptr);

}  // namespace platform
