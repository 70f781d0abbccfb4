/*
 * Turns a structure id into its meta information record by asking two services in turn, and raises
 * the exceptions for a missing record or a mismatched holder. A failure of the first service only
 * moves the search on; a failure of the second ends it with a throw.
 */
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace ozu::detail {

namespace {

// The source position these failures are reported at.
const char kSource[] = "ozu/util/rtl_impl/anyptr_helpers";
constexpr int kNoProviderLine = 41;
constexpr int kNotRegisteredLine = 43;
constexpr int kMismatchLine = 75;

}  // namespace

const SerObjMetaInfo& GetSerObjDescriptor(IServiceLocator* locator, types::serid_t id) {
    const SerObjMetaInfo* found = nullptr;
    {
        objptr_t<IMetaInfoLookup> lookup;
        if (OZU_SUCCEEDED(GetInterface(locator, lookup.Ref())) &&
            OZU_SUCCEEDED(lookup->FindMetaInfo(id, &found)) && found != nullptr) {
            return *found;
        }
    }
    objptr_t<IMetaInfoProvider> provider;
    if (const result_t r = GetInterface(locator, provider.Ref()); OZU_FAILED(r)) {
        throw InvalidResultException(kSource, kNoProviderLine, types::string16_t(u"No meta info provider"),
                                     r);
    }
    // Cleared because the lookup above may have written to it, and the null test below must judge
    // the provider's answer alone.
    found = nullptr;
    if (const result_t r = provider->GetMetaInfo(id, &found); OZU_FAILED(r) || found == nullptr) {
        // A provider that succeeds with a null record is reported as eMetaInfoNotFound, so the
        // exception does not carry a success code.
        throw InvalidResultException(
            kSource, kNotRegisteredLine,
            types::string16_t(u"This structure is not registered at meta info provider"),
            OZU_FAILED(r) ? r : eMetaInfoNotFound);
    }
    return *found;
}

void ThrowStructureMismatch() {
    throw InvalidArgumentException(
        kSource, kMismatchLine,
        types::string16_t(u"Containted serializable doesn`t match the requested one"));
}

}  // namespace ozu::detail
