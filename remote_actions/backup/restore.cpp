#include "remote_actions/backup/restore.h"

#include <optional>
#include <string>
#include <utility>

#include "control/command_interfaces/result_codes.h"
#include "control/create_action/create_action.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"

namespace qel::remote_actions {

namespace {

// The message for a refusal the user can act on; none for any other result.
std::optional<std::string> RefusalText(result_t result, BackupId id) {
    switch (result) {
        case ozu::eNotFound:
            return TrFormat(Msg::ThereIsNoBackupObjectWithId1, 0, std::to_string(id));
        case ozu::ePathNotFound:
        case ozu::eLinkRefused:  // a folder on the way is a link, which the restore does not follow
            return TranslationInnards::Tr(Msg::CommonRestoreError, 0);
        case ozu::eAlreadyExists:
            return TranslationInnards::Tr(Msg::RestoreFileAlreadyExists, 0);
        case ozu::eReadOnlyFileSystem:
            return TranslationInnards::Tr(Msg::CannotRestoreToReadOnlyFs, 0);
        case ozu::eNoAbsoluteOriginalPath:
            return TranslationInnards::Tr(Msg::CannotRestoreNonAbsolute, 0);
        default:
            return std::nullopt;
    }
}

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
    if (std::optional<std::string> refusal = RefusalText(result, m_id)) {
        return {std::move(*refusal), control::kCommandFailed};
    }
    OZU_CHECK_RESULT(result, "Failed to restore backup item");
    return {{}, result};
}

}  // namespace qel::remote_actions
