#include "remote/proxies/frame/proxy_frame.h"

namespace qel::remote::detail {

void TraceCall(ozu::ITracer* tracer, const ProxyDescription& description,
               const ProxyMethod& method) noexcept {
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "virtual result_t " << description.className << "::" << method.signature);
}

void TraceRefusal(ozu::ITracer* tracer, const ProxyMethod& method) noexcept {
    if (method.warning != nullptr) {
        OZU_TRACE(tracer, ozu::eTraceWarning, method.warning);
    }
}

void TraceFetchFailure(ozu::ITracer* tracer, const ProxyDescription& description, const ProxyMethod& method,
                       std::int32_t line, result_t result) noexcept {
    OZU_TRACE(tracer, ozu::eTraceError,
              (ozu::detail::CheckLocation{description.sourceFile, line, "Get(GetServiceLocator())",
                                          ozu::detail::kResultCheck})
                  << "result = " << ozu::detail::ResultFormatter{result} << "Cannot get "
                  << (method.fetchedName != nullptr ? method.fetchedName : description.interfaceName)
                  << " interface");
}

}  // namespace qel::remote::detail
