#include "remote_actions/inventory/get_categories.h"

#include "control/command_interfaces/command_exceptions.h"

namespace qel::remote_actions {

CommandResult GetCategories::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
