#include "remote_actions/events/event_query.h"

#include "control/command_interfaces/command_exceptions.h"
#include "control/create_action/create_action.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> EventQuery::Create(ozu::IServiceLocator* locator, const std::string& outputFile,
                                          const std::string& databaseFile, const QueryFilter& filter,
                                          bool json) {
    auto command = control::CreateAction<EventQuery>(locator);
    command->m_outputPath = NativePath(outputFile.data(), outputFile.size());
    command->m_databasePath = NativePath(databaseFile.data(), databaseFile.size());
    command->m_filter = filter;
    command->m_json = json;
    return command;
}

CommandResult EventQuery::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
