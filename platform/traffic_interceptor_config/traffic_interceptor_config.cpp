/*
 * Creates the traffic interceptor's configuration by passing path, out and tracer to the generic
 * file-backed settings keeper and returning its result.
 */
#include "platform/traffic_interceptor_config/traffic_interceptor_config.h"

#include "qel_common/tools/settings_xml/settings_xml.h"

namespace platform {

result_t CreateTrafficInterceptorConfig(qel::ITrafficInterceptorConfig** out, const std::string& path,
                                        ozu::ITracer* tracer) {
    return qel::settings_xml::FileSettingsKeeper<qel::ITrafficInterceptorConfig>::Create(path, out, tracer);
}

}  // namespace platform
