/*
 * Restores one backup object through the remote backup manager and sorts the outcome into three
 * kinds. Results listed in kRefusals become a message for the user, other failures throw, and a
 * success passes its code on with empty text. Create stores the id and path that Exec later sends.
 */
#include "remote_actions/backup/restore.h"

#include <string>
#include <utility>

#include "control/command_interfaces/result_codes.h"
#include "control/command_interfaces/result_messages.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/types/result_codes.h"

namespace qel::remote_actions {

namespace {

// The refusals the user can act on; any other result is a failure of the restore.
const ResultMessage kRefusals[] = {
    {ozu::eNotFound, Outcome::Report, Msg::ThereIsNoBackupObjectWithId1, Argument::Subject},
    {ozu::ePathNotFound, Outcome::Report, Msg::CommonRestoreError},
    // a folder on the way is a link, which the restore does not follow
    {qel::eLinkRefused, Outcome::Report, Msg::CommonRestoreError},
    {ozu::eAlreadyExists, Outcome::Report, Msg::RestoreFileAlreadyExists},
    {qel::eReadOnlyFileSystem, Outcome::Report, Msg::CannotRestoreToReadOnlyFs},
    {qel::eNoAbsoluteOriginalPath, Outcome::Report, Msg::CannotRestoreNonAbsolute},
};

}  // namespace

ozu::objptr_t<IAction> Restore::Create(ozu::IServiceLocator* locator, BackupId id, Path&& path) {
    auto command = control::CreateAction<Restore>(locator);
    command->SetObject(id, std::move(path));
    return command;
}

void Restore::SetObject(BackupId id, Path&& path) {
    m_id = id;
    m_path = std::move(path);
}

CommandResult Restore::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelBackupManager> backup;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, backup.Ref()), "Cannot get qel.IQelBackupManager");
    const result_t result = backup->Restore(m_id, m_path);
    // The table is searched before the general check, because that check would throw on these
    // codes too. For example, eAlreadyExists finds its row and returns RestoreFileAlreadyExists
    // with kCommandFailed; a result without a row gives null and goes on to the check.
    if (const ResultMessage* refusal = FindResultRow(kRefusals, result)) {
        // The id is passed as the subject, so id 42 reaches the eNotFound message as "42".
        return {ResultText(*refusal, result, std::to_string(m_id)), control::kCommandFailed};
    }
    OZU_CHECK_RESULT(result, "Failed to restore backup item");
    return {{}, result};
}

}  // namespace qel::remote_actions
