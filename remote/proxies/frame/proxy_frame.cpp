/*
 * Writes the trace records for one proxied call, shared by every proxy class: the call first, then
 * a refusal's warning or a failed fetch. None of them alters the call's result.
 */
#include "remote/proxies/frame/proxy_frame.h"

namespace qel::remote::detail {
namespace {

// The fetch of the served component as its failed-check line names it, for every proxy.
constexpr char kFetchCheck[] = "Get(GetServiceLocator())";

}  // namespace

// Runs before the role check, so denied calls are recorded too, for example "virtual result_t
// qel::remote::PolicyManagerProxy::DeletePolicy()".
void TraceCall(ozu::ITracer* tracer, const ProxyDescription& description,
               const ProxyMethod& method) noexcept {
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "virtual result_t " << description.className << "::" << method.signature);
}

void TraceRefusal(ozu::ITracer* tracer, const ProxyMethod& method) noexcept {
    // Rows made by Refused() carry no warning, so their debug record is the only trace.
    if (method.warning != nullptr) {
        OZU_TRACE(tracer, ozu::eTraceWarning, method.warning);
    }
}

// line comes from __LINE__ in the proxy's macro expansion, so it belongs with
// description.sourceFile, not with this file.
void TraceFetchFailure(ozu::ITracer* tracer, const ProxyDescription& description, const ProxyMethod& method,
                       std::int32_t line, result_t result) noexcept {
    OZU_TRACE_FAILED_RESULT_AT(
        tracer, description.sourceFile, line, kFetchCheck, result,
        "Cannot get " << (method.fetchedName != nullptr ? method.fetchedName : description.interfaceName)
                      << " interface");
}

}  // namespace qel::remote::detail
