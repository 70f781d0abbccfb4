#include "platform/traffic_interceptor_config/traffic_interceptor_config.h"

#include "product_bl/app_settings/settings_xml.h"

namespace platform {

result_t CreateTrafficInterceptorConfig(qel::ITrafficInterceptorConfig** out, const std::string& path,
                                        ozu::ITracer* tracer) {
    return qel::settings_xml::FileSettingsKeeper<qel::ITrafficInterceptorConfig>::Create(path, out, tracer);
}

}  // namespace platform
