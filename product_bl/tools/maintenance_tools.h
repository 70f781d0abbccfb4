#pragma once

// The service's maintenance tools: free functions through which the product's own code reaches the
// platform's components (the kernel interceptor, the object scanner's settings, the agreements behind the
// cloud-network state event, the update target), reads the installation's date files and compares files.
// Each tool fetches what it needs from the locator for the one call and keeps no state; any thread may
// call them. Failed steps are traced at the error level.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "ozu/containers/optional.h"
#include "ozu/meta/describe.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "product_bl/tools/platform_services.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel::tools {

// Passes the maximum path size setting to the kernel interceptor.
result_t ChangeMaxPathSizeSetting(ozu::IServiceLocator* sl, uint32_t maxPathSize);

// Lets the object scanner report the other detections (adware, pornware, suspicious packed files), or
// not, and flushes its settings.
result_t ChangeOtherDetectionSettings(ozu::IServiceLocator* sl, bool enable);

// Read, modify, write: the modifier (a callable taking the settings structure by reference) changes the
// settings of the service class; a write that another writer overtook is repeated from the read, up to
// kServiceSettingsRounds times in all (then ozu::eServiceSettingsChanged, traced). Flushes the settings
// database afterwards unless flush is false. The first failure is returned; nothing is flushed then.
template <class Modifier>
result_t UpdateServiceSettingsSync(ozu::IServiceLocator* sl, uint32_t serviceClassId, Modifier&& modifier,
                                   bool flush = true);

// Publishes IxaStateChanged with the state and, for each acceptance fact of the two cloud-network
// statements, the statement id and whether it is accepted. 0 also when publishing fails; a failure to
// reach the publisher or the agreements manager, or to read the facts, is returned and nothing is
// published.
result_t PublishIxaStateChangedEvent(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                     qel::types::Initiator::Type initiator, qel::types::IxaState::Type state,
                                     const ozu::optional_t<qel::UserInfo>& user);

// The first item of a date file, decimal seconds since 1970 (leading blanks and a sign allowed, the rest
// ignored), as 100-ns ticks since 1970. Throws for a file that cannot be read, a missing or malformed
// number and a date that the framework's time cannot hold.
int64_t ReadDateFile(const ozu::types::string8_t& path);

// The dates of the installation, of the last upgrade and of the upgrade being installed: 0 with the ticks
// stored, or 0x8000004B with ticks unchanged.
result_t ReadInstallDate(int64_t& ticks);
result_t ReadUpgradeDate(int64_t& ticks);
result_t ReadInstallUpgradeDate(int64_t& ticks);

// Appends ":OS=<environment id>:target=<target value>" to filter, then sets the filter's ":Lang=" segment
// to the product language. 0x80000042 for a package type without an environment id.
result_t GetTargetFilter(ozu::IServiceLocator* sl, ozu::types::string16_t& filter);

// The updater's environment id of a package type ("deb", "rpm"); empty for any other.
std::wstring GetEnvIdForPackageType(const ozu::types::string8_t& packageType);

// True when both paths can be examined and hold the same bytes.
bool FilesEqual(const ozu::types::string8_t& first, const ozu::types::string8_t& second);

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

void TraceSettingsOvertaken(ozu::IServiceLocator* sl, uint32_t serviceClassId);

}  // namespace detail

template <class Modifier>
result_t UpdateServiceSettingsSync(ozu::IServiceLocator* sl, uint32_t serviceClassId, Modifier&& modifier,
                                   bool flush) {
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
        for (int round = 0;; ++round) {
            uint32_t revision = 0;
            result = serviceManager->ReadServiceSettings(serviceClassId, &holder, &revision);
            if (OZU_FAILED(result)) {
                break;
            }
            modifier(settings);
            result = serviceManager->WriteServiceSettings(serviceClassId, IServiceManager::kStoreSettings,
                                                          &holder, revision);
            if (result != ozu::eServiceSettingsChanged) {
                break;
            }
            if (round + 1 == kServiceSettingsRounds) {
                detail::TraceSettingsOvertaken(sl, serviceClassId);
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
