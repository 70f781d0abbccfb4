/*
 * Builds the container settings holder by handing path and tracer to the file-backed settings
 * keeper and passing its result on.
 */
#include "platform/container_settings/container_settings.h"

#include "qel_common/tools/settings_xml/settings_xml.h"

namespace platform {

result_t CreateContainerSettingsHolder(qel::IContainerSettingsHolder** out, const std::string& path,
                                       ozu::ITracer* tracer) {
    return qel::settings_xml::FileSettingsKeeper<qel::IContainerSettingsHolder>::Create(path, out, tracer);
}

}  // namespace platform
