/*
 * Reports whether tracing is configured by finding the settings provider, reading the settings
 * into a local and testing their trace level. Either of the first two steps can end the call with
 * its own failure code.
 */
#include "product_bl/traces_status_provider/traces_status_provider.h"

#include "qel_common/app_settings/app_settings_provider.h"

namespace qel {

TracesStatusProvider::TracesStatusProvider(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

result_t TracesStatusProvider::IsTracingEnabled(bool& enabled) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Looked up here and not in the constructor, so this object can be created before the provider
    // is available.
    ozu::objptr_t<INonRemoteAppSettingsProvider> appSettingsProvider;
    const result_t found =
        OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), appSettingsProvider.Ref()),
                               "Cannot get INonRemoteAppSettingsProvider interface");
    if (OZU_FAILED(found)) {
        return found;
    }
    settings::AppSettings appSettings;
    const result_t read = OZU_TRACE_CHECK_RESULT(
        GetTracer(), appSettingsProvider->GetShadowedAppSettings(appSettings), "Cannot get app settings");
    if (OZU_FAILED(read)) {
        return read;
    }
    enabled = appSettings.traceLevel != types::TraceLevel::None;
    return ozu::sOk;
}

}  // namespace qel
