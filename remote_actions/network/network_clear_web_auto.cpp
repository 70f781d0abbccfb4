/*
 * Asks the service's web protection provider to clear its automatic SSL exclusions, returning an
 * empty result on success and throwing through OZU_CHECK_RESULT when the provider cannot be had or
 * the clearing fails.
 */
#include "remote_actions/network/network_clear_web_auto.h"

#include "ozu/exceptions/exceptions.h"
#include "qel_common/protection/web_protection.h"

namespace qel::remote_actions {

NetworkClearWebAuto::NetworkClearWebAuto(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

CommandResult NetworkClearWebAuto::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IWebAvInfoProvider> webAv;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, webAv.Ref()), "Cannot get interface IWebAvInfoProvider");
    OZU_CHECK_RESULT(webAv->ClearAutoSslExcludes(), "Cannot clear auto ssl excludes");
    return {};
}

}  // namespace qel::remote_actions
