/*
 * Carries patch approval, patch descriptions, the update state, the trace status and the product's
 * own data. Patches are read through one interface and approved through another, with ids as the
 * link between the two. The remaining interfaces have a single const getter each, which fills one
 * record or one flag.
 */
#pragma once

// The patch, update-state, trace-status and product information interfaces on the control channel, and
// the records they carry.

#include <tuple>

#include "product_bl/traces_status_provider/traces_status_interface.h"
#include "qel_common/product_info/patches.h"
#include "qel_common/product_info/product_info.h"
#include "qel_common/transport/common_types.h"
#include "qel_common/transport/remote_declaration.h"

template <>
struct ozu::remoting::WireFields<qel::PatchAgreement> {
    using T = qel::PatchAgreement;
    // The alias T is local to its specialization, so it stands for a different record in each one
    // that declares it.
    static constexpr auto kFields = std::tuple{&T::id, &T::text, &T::textFile};
};

template <>
struct ozu::remoting::WireFields<qel::PatchInfo> {
    using T = qel::PatchInfo;
    static constexpr auto kFields =
        std::tuple{&T::id, &T::description, &T::installQuestion, &T::eula, &T::ixaStatement, &T::state};
};

template <>
struct ozu::remoting::WireFields<qel::PatchApprovalInfo> {
    static constexpr auto kFields =
        std::tuple{&qel::PatchApprovalInfo::patchId, &qel::PatchApprovalInfo::approved};
};

template <>
struct ozu::remoting::WireFields<qel::ProductUpdateState> {
    static constexpr auto kFields = std::tuple{&qel::ProductUpdateState::state};
};

template <>
struct ozu::remoting::WireFields<qel::ProductInfo> {
    using T = qel::ProductInfo;
    static constexpr auto kFields = std::tuple{&T::version,   &T::packageType,   &T::productLanguage,
                                               &T::machineId, &T::containerMode, &T::installDate};
};

template <>
struct ozu::remoting::WireFields<qel::ProductTaskState> {
    using T = qel::ProductTaskState;
    static constexpr auto kFields = std::tuple{&T::name, &T::type, &T::state};
};

template <>
struct ozu::remoting::WireFields<qel::ProductstateInfo> {
    static constexpr auto kFields = std::tuple{&qel::ProductstateInfo::tasks};
};

// The optional ixaAccepted has three states, empty, false and true, so a missing answer stays
// distinct from a refusal. The patch, agreement and statement ids are all guid_t, so the compiler
// does not notice one passed in place of another. AcceptActiveIxaa takes no id at all.
#define QEL_PATCH_APPROVER_METHODS(M)                                                     \
    M(ApprovePatch, (const ozu::guid_t& patch, const ozu::optional_t<bool>& ixaAccepted), \
      (patch, ixaAccepted))                                                               \
    M(AcceptEula, (const ozu::guid_t& agreement), (agreement))                            \
    M(AcceptIxaa, (const ozu::guid_t& statement), (statement))                            \
    M(AcceptActiveIxaa, (), ())                                                           \
    M(GetApprovalInfo, (qel::PatchApprovalInfo & info), (info))                           \
    M(SetApprovalInfo, (const qel::PatchApprovalInfo& info), (info))
OZU_REMOTE_INTERFACE(qel::IPatchApprover, QEL_PATCH_APPROVER_METHODS);

// GetPatchList has its out parameter first and the language after it, and the name list has to
// follow that same order. The language goes with the list only; the active and the previous patch
// are asked for without one.
#define QEL_PATCH_INFO_PROVIDER_METHODS(M)                                                                   \
    M(GetPatchList, (ozu::types::vector_t<qel::PatchInfo> & patches, const ozu::types::string8_t& language), \
      (patches, language), const)                                                                            \
    M(GetActivePatch, (qel::PatchInfo & patch), (patch), const)                                              \
    M(GetPreviousPatch, (qel::PatchInfo & patch), (patch), const)
OZU_REMOTE_INTERFACE(qel::IPatchInfoProvider, QEL_PATCH_INFO_PROVIDER_METHODS);

#define QEL_PRODUCT_UPDATE_STATE_PROVIDER_METHODS(M) \
    M(GetProductUpdateState, (qel::ProductUpdateState & state), (state), const)
OZU_REMOTE_INTERFACE(qel::IProductUpdateStateProvider, QEL_PRODUCT_UPDATE_STATE_PROVIDER_METHODS);

#define QEL_TRACES_STATUS_PROVIDER_METHODS(M) M(IsTracingEnabled, (bool& enabled), (enabled), const)
OZU_REMOTE_INTERFACE(qel::ITracesStatusProvider, QEL_TRACES_STATUS_PROVIDER_METHODS);

#define QEL_PRODUCT_INFO_PROVIDER_METHODS(M) M(GetProductInfo, (qel::ProductInfo & info), (info), const)
OZU_REMOTE_INTERFACE(qel::IProductInfoProvider, QEL_PRODUCT_INFO_PROVIDER_METHODS);

// This is close in name to IProductUpdateStateProvider but fills another record: here it is the
// tasks of ProductstateInfo, there the single state of ProductUpdateState.
#define QEL_PRODUCTSTATE_PROVIDER_METHODS(M) \
    M(GetProductstate, (qel::ProductstateInfo & state), (state), const)
OZU_REMOTE_INTERFACE(qel::IProductstateProvider, QEL_PRODUCTSTATE_PROVIDER_METHODS);
