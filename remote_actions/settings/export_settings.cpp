#include "remote_actions/settings/export_settings.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult ExportSettings::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
