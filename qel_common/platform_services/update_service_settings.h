#pragma once

// Read, modify, write of the settings of a platform service through the service manager (IServiceManager),
// repeated when another writer came between the read and the write. Header only, so that the platform's
// own components keep their settings the same way. Any thread.

#include <cstdint>
#include <type_traits>

#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/types/result_codes.h"

namespace qel::tools {

// The rounds of read, modify and write before an overtaken update gives up.
inline constexpr int kServiceSettingsRounds = 16;

namespace detail {

// The settings type that a modifier changes: its call operator's parameter.
template <class F>
struct ModifiedSettings : ModifiedSettings<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class C, class R, class A>
struct ModifiedSettings<R (C::*)(A) const> {
    using type = std::remove_cvref_t<A>;
};
template <class C, class R, class A>
struct ModifiedSettings<R (C::*)(A)> {
    using type = std::remove_cvref_t<A>;
};

}  // namespace detail

// The modifier (a callable taking the settings structure by reference) changes the settings of the
// service class, read into a structure of its type with that type's defaults. A write that another writer
// overtook is repeated from the read, up to kServiceSettingsRounds times in all; then
// qel::eServiceSettingsChanged is traced and returned. Flushes the settings database afterwards unless
// flush is false. The first failure is returned; nothing is flushed then.
template <class Modifier>
result_t UpdateServiceSettingsSync(ozu::IServiceLocator* sl, uint32_t serviceClassId, Modifier&& modifier,
                                   bool flush = true) {
    using Settings = typename detail::ModifiedSettings<Modifier>::type;
    if (sl == nullptr) {
        return ozu::eInvalidArgument;
    }
    ozu::objptr_t<IServiceManager> serviceManager;
    result_t result = ozu::GetInterface(sl, serviceManager.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    {
        Settings settings{};
        ozu::any_struct_t holder;
        holder.attach(&settings, &ozu::meta::MetaInfoOf<Settings>(), nullptr);
        for (int round = 1;; ++round) {
            uint32_t revision = 0;
            result = serviceManager->ReadServiceSettings(serviceClassId, &holder, &revision);
            if (OZU_FAILED(result)) {
                break;
            }
            modifier(settings);
            const ozu::CheckedResult written = OZU_CHECKED_RESULT(serviceManager->WriteServiceSettings(
                serviceClassId, IServiceManager::kStoreSettings, &holder, revision));
            result = written.code;
            if (result != qel::eServiceSettingsChanged) {
                break;
            }
            if (round == kServiceSettingsRounds) {
                ozu::objptr_t<ozu::ITracer> tracer;
                (void)ozu::GetInterface(sl, tracer.Ref());
                OZU_TRACE_FAILED_RESULT(tracer.get(), written.expression, written.code,
                                        "The settings of the service 0x"
                                            << ozu::detail::Hex << serviceClassId << ozu::detail::Dec
                                            << " were changed by another writer in each of "
                                            << kServiceSettingsRounds << " rounds");
                break;
            }
        }
    }
    if (OZU_FAILED(result)) {
        return result;
    }
    if (flush) {
        result = serviceManager->FlushSettings();
        if (OZU_FAILED(result)) {
            return result;
        }
    }
    return ozu::sOk;
}

}  // namespace qel::tools
