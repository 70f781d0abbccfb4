#include "remote_actions/backup/restore.h"

#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> Restore::Create(ozu::IServiceLocator* locator, BackupId id, Path&& path) {
    auto command = control::CreateAction<Restore>(locator);
    command->SetObject(id, std::move(path));
    return command;
}

void Restore::SetObject(BackupId id, Path&& path) {
    m_id = id;
    m_path = std::move(path);
}

CommandResult Restore::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
