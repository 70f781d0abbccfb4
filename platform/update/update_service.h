#pragma once
// The platform's update components on a machine that no update service reaches: no patch is ever
// delivered, so the patch list is empty, a patch, agreement or statement named by id is not known
// (0x8000004C), nothing is approved, and the update state is Unknown. Stateless; any thread may call
// it.

#include "platform/root_locator/root_locator.h"
#include "product_bl/product_info/patches.h"

namespace platform {

// The patch approver, the patch information provider and the update-state provider in one object,
// with one reference, as the patch approver in *out.
result_t CreateUpdateService(qel::IPatchApprover** out);

// Creates the update service and registers it in root under its three interfaces.
result_t AddUpdateServices(RootLocator& root);

}  // namespace platform
