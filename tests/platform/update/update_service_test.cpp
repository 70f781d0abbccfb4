#include "platform/update/update_service.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// No update service reaches the machine: nothing is known to approve, list or install.
TEST(UpdateService, KnowsNoPatchAndNoUpdate) {
    ozu::objptr_t<RootLocator> root;
    ASSERT_EQ(CreateRootLocator(root.Ref()), ozu::sOk);
    ASSERT_EQ(AddUpdateServices(*root), ozu::sOk);
    ozu::objptr_t<qel::IPatchApprover> approver;
    ozu::objptr_t<qel::IPatchInfoProvider> patches;
    ozu::objptr_t<qel::IProductUpdateStateProvider> updates;
    ASSERT_EQ(ozu::GetInterface(root, approver.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(root, patches.Ref()), ozu::sOk);
    ASSERT_EQ(ozu::GetInterface(root, updates.Ref()), ozu::sOk);

    const ozu::guid_t id = ozu::GuidFromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    for (const ozu::optional_t<bool>& answer : {ozu::optional_t<bool>(), ozu::optional_t<bool>(true)}) {
        EXPECT_EQ(approver->ApprovePatch(id, answer), ozu::eNotFound);
    }
    EXPECT_EQ(approver->AcceptEula(id), ozu::eNotFound);
    EXPECT_EQ(approver->AcceptIxaa(id), ozu::eNotFound);
    EXPECT_EQ(approver->AcceptActiveIxaa(), ozu::eNotFound);
    qel::PatchApprovalInfo approval{id, true};
    EXPECT_EQ(approver->GetApprovalInfo(approval), ozu::sOk);
    EXPECT_EQ(approval.patchId, ozu::guid_t{});
    EXPECT_FALSE(approval.approved);
    EXPECT_EQ(approver->SetApprovalInfo({id, true}), ozu::eNotFound);
    EXPECT_EQ(approver->SetApprovalInfo({}), ozu::sOk);

    ozu::types::vector_t<qel::PatchInfo> list;
    list.emplace_back();
    EXPECT_EQ(patches->GetPatchList(list, "en"), ozu::sOk);
    EXPECT_TRUE(list.empty());
    qel::PatchInfo patch;
    EXPECT_EQ(patches->GetActivePatch(patch), ozu::eNotFound);
    EXPECT_EQ(patches->GetPreviousPatch(patch), ozu::eNotFound);

    qel::ProductUpdateState state;
    state.state = qel::types::ProductUpdateStatus::UpdateDownloaded;
    EXPECT_EQ(updates->GetProductUpdateState(state), ozu::sOk);
    EXPECT_EQ(state.state, qel::types::ProductUpdateStatus::Unknown);
    root->Clear();
}

}  // namespace
}  // namespace platform
