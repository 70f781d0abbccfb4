#pragma once

// The patches of the product and its update state: components of the platform that know which patches
// the update service has delivered, take the approval of one to install, and tell how the last update
// went. Any thread may call them.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/guid/guid.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel {

// An agreement a patch asks for: the end user license or the cloud-network statement.
struct PatchAgreement {
    ozu::guid_t id;
    ozu::types::string8_t text;
    ozu::types::string8_t textFile;  // where the full text lies
};

// One patch, with its texts in the language it was asked for.
struct PatchInfo {
    ozu::guid_t id;
    ozu::types::string8_t description;      // shown first
    ozu::types::string8_t installQuestion;  // shown before the question whether to install
    ozu::optional_t<PatchAgreement> eula;
    ozu::optional_t<PatchAgreement> ixaStatement;
    types::PatchState::Type state = types::PatchState::Applicable;
};

// The approval of the patch to install.
struct PatchApprovalInfo {
    ozu::guid_t patchId;  // all zero: none
    bool approved = false;
};

struct ProductUpdateState {
    types::ProductUpdateStatus::Type state = types::ProductUpdateStatus::Unknown;
};

class IPatchApprover : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x0935cd7b);

    // Approves the patch for installation, with the answer to its cloud-network statement when it
    // has one; 0x8000004C for a patch that is not known.
    virtual result_t ApprovePatch(const ozu::guid_t& patch, const ozu::optional_t<bool>& ixaAccepted) = 0;
    // Accepts an agreement of a known patch; 0x8000004C for one that no patch asks for.
    virtual result_t AcceptEula(const ozu::guid_t& agreement) = 0;
    virtual result_t AcceptIxaa(const ozu::guid_t& statement) = 0;
    // Accepts the cloud-network statement of the patch approved last; 0x8000004C when there is none.
    virtual result_t AcceptActiveIxaa() = 0;
    virtual result_t GetApprovalInfo(PatchApprovalInfo& info) = 0;
    // 0x8000004C for a patch that is not known.
    virtual result_t SetApprovalInfo(const PatchApprovalInfo& info) = 0;

protected:
    ~IPatchApprover() = default;
};

class IPatchInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x019bfed9);

    // The known patches with their texts in language ("en", "ru", ...).
    virtual result_t GetPatchList(ozu::types::vector_t<PatchInfo>& patches,
                                  const ozu::types::string8_t& language) const = 0;
    // 0x8000004C when no patch is installed, or none was before it.
    virtual result_t GetActivePatch(PatchInfo& patch) const = 0;
    virtual result_t GetPreviousPatch(PatchInfo& patch) const = 0;

protected:
    ~IPatchInfoProvider() = default;
};

class IProductUpdateStateProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x1975303b);

    virtual result_t GetProductUpdateState(ProductUpdateState& state) const = 0;

protected:
    ~IProductUpdateStateProvider() = default;
};

}  // namespace qel
