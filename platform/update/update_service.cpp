#include "platform/update/update_service.h"

#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/object.h"

namespace platform {
namespace {

class UpdateService : public ozu::object::Ifaces<qel::IPatchApprover, qel::IPatchInfoProvider,
                                                 qel::IProductUpdateStateProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t ApprovePatch(const ozu::guid_t&, const ozu::optional_t<bool>&) override {
        return ozu::eNotFound;
    }
    result_t AcceptEula(const ozu::guid_t&) override { return ozu::eNotFound; }
    result_t AcceptIxaa(const ozu::guid_t&) override { return ozu::eNotFound; }
    result_t AcceptActiveIxaa() override { return ozu::eNotFound; }
    result_t GetApprovalInfo(qel::PatchApprovalInfo& info) override {
        info = {};
        return ozu::sOk;
    }
    // Only the empty approval, which names no patch, is one of a known patch's.
    result_t SetApprovalInfo(const qel::PatchApprovalInfo& info) override {
        return info.patchId == ozu::guid_t{} && !info.approved ? ozu::sOk : ozu::eNotFound;
    }

    result_t GetPatchList(ozu::types::vector_t<qel::PatchInfo>& patches,
                          const ozu::types::string8_t&) const override {
        patches.clear();
        return ozu::sOk;
    }
    result_t GetActivePatch(qel::PatchInfo&) const override { return ozu::eNotFound; }
    result_t GetPreviousPatch(qel::PatchInfo&) const override { return ozu::eNotFound; }

    result_t GetProductUpdateState(qel::ProductUpdateState& state) const override {
        state = {};
        state.state = qel::types::ProductUpdateStatus::Unknown;
        return ozu::sOk;
    }
};

}  // namespace

result_t CreateUpdateService(qel::IPatchApprover** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<qel::IPatchApprover> service(new ozu::Object<UpdateService, ozu::SimpleObjectFactory>(),
                                                   false);
        *out = service.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t AddUpdateServices(RootLocator& root) {
    ozu::objptr_t<qel::IPatchApprover> approver;
    result_t result = CreateUpdateService(approver.Ref());
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(approver);
    }
    for (const ozu::iid_t iid :
         {ozu::IidOf<qel::IPatchInfoProvider>(), ozu::IidOf<qel::IProductUpdateStateProvider>()}) {
        ozu::objptr_t<ozu::IObject> view;
        if (OZU_SUCCEEDED(result)) {
            result = approver->QueryInterface(iid, reinterpret_cast<void**>(view.Ref()));
        }
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(iid, 0, view.get());
        }
    }
    return result;
}

}  // namespace platform
