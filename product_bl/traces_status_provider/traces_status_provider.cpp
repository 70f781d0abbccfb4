#include "product_bl/traces_status_provider/traces_status_provider.h"

#include "qel_common/app_settings/app_settings_provider.h"

namespace qel {

TracesStatusProvider::TracesStatusProvider(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
}

result_t TracesStatusProvider::IsTracingEnabled(bool& enabled) const {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    ozu::objptr_t<INonRemoteAppSettingsProvider> appSettingsProvider;
    const result_t found = ozu::GetInterface(GetServiceLocator(), appSettingsProvider.Ref());
    if (OZU_FAILED(found)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(),
                                "ozu::GetInterface(GetServiceLocator(), appSettingsProvider.Ref())", found,
                                "Cannot get INonRemoteAppSettingsProvider interface");
        return found;
    }
    settings::AppSettings appSettings;
    const result_t read = appSettingsProvider->GetShadowedAppSettings(appSettings);
    if (OZU_FAILED(read)) {
        OZU_TRACE_FAILED_RESULT(GetTracer(), "appSettingsProvider->GetShadowedAppSettings(appSettings)", read,
                                "Cannot get app settings");
        return read;
    }
    enabled = appSettings.traceLevel != types::TraceLevel::None;
    return ozu::sOk;
}

}  // namespace qel
