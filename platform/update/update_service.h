#pragma once
// The platform's update components on a machine that no update service reaches: the patches known are
// those whose records are placed in a root-only folder of the service's private data
// (doc/patch_records.md), read at every call. No patch gives the update state NoUpdatesAvailable; an
// applicable one gives UpdateDownloaded. Installing an approved patch brings no files (a record has
// none): it marks the record installed, published as PatchInstallStarted and then
// ProgramRestartRequired with the restart command, or PatchInstallError when the record cannot be
// marked. Agreements, statement answers and approvals are kept in the patch's record. Any thread may
// call it; changes of records are made one at a time.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/product_info/patches.h"

namespace platform {

struct UpdateServiceOptions {
    std::string folder;  // of the patch records
    // The command that restarts the product once a patch is installed; InstalledRestartCommand when
    // empty.
    std::function<std::string()> restartCommand;
    // Replaces a record's file by the content; a root-only file through WriteProductFile when empty.
    std::function<result_t(const std::string& path, std::string_view content)> write;
};

// The folder of the patch records in the service's private data.
std::string PatchRecordsFolder();

// The RestartCommand that the last upgrade left in upgrade.ini; else the command of the init system
// that runs the product's service.
std::string InstalledRestartCommand();

// The patch approver, the patch information provider and the update-state provider in one object,
// with one reference, as the patch approver in *out. Events are published through locator's
// publisher; the locator must outlive the object.
result_t CreateUpdateService(ozu::IServiceLocator* locator, UpdateServiceOptions options,
                             qel::IPatchApprover** out);

// Creates the update service and registers it in root under its three interfaces.
result_t AddUpdateServices(RootLocator& root, ozu::IServiceLocator* locator,
                           UpdateServiceOptions options = {PatchRecordsFolder(), {}, {}});

}  // namespace platform
