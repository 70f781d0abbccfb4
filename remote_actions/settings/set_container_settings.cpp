#include "remote_actions/settings/set_container_settings.h"

#include "product_bl/app_settings/settings_handlers.h"
#include "qel_common/settings/container_settings.h"

namespace qel::remote_actions {

CommandResult SetContainerSettings::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    const settings::SettingsChangeList changes =
        ChangesFor(ozu::meta::Described<settings::ContainerSettings>::kId);
    ozu::objptr_t<IContainerSettingsHandler> handler;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, handler.Ref()),
                     "Cannot get interface IContainerSettingsHandler");
    ValidationMessages messages;
    const result_t result = handler->SetContainerSettings(changes, messages, false, {});
    return Outcome(result, messages, "Calling ContainerSettingsHandler::SetContainerSettings:\n");
}

}  // namespace qel::remote_actions
