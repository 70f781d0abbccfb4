#include "remote_actions/settings/import_settings.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult ImportSettings::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
