#pragma once

// A stored starting point for the handler's tests that validates wherever they run: the trace folder
// is the test's own scratch folder. And the platform's network and container settings keepers over
// files in the same folder.

#include <string>

#include "ozu/text/convert.h"
#include "platform/container_settings/container_settings.h"
#include "platform/root_locator/root_locator.h"
#include "platform/traffic_interceptor_config/traffic_interceptor_config.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/tools/settings_xml/settings_xml.h"

namespace qel::testing {

inline result_t WriteValidAppSettings(const std::string& dir, const std::string& path) {
    settings::AppSettings initial;
    initial.traceFolder = ozu::text::NativeToUtf16(dir);
    return settings_xml::WriteXmlFile(path, initial);
}

inline result_t RegisterSettingsKeepers(platform::RootLocator& root, const std::string& dir) {
    ozu::objptr_t<ITrafficInterceptorConfig> net;
    ozu::objptr_t<IContainerSettingsHolder> containers;
    result_t r = platform::CreateTrafficInterceptorConfig(net.Ref(), dir + "/netSettings.xml");
    if (OZU_SUCCEEDED(r)) {
        r = root.Register(net);
    }
    if (OZU_SUCCEEDED(r)) {
        r = platform::CreateContainerSettingsHolder(containers.Ref(), dir + "/containerSettings.xml");
    }
    return OZU_SUCCEEDED(r) ? root.Register(containers) : r;
}

}  // namespace qel::testing
