#include "remote_actions/settings/set_settings.h"

#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/text/convert.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> SetSettings::Create(ozu::IServiceLocator* locator, const std::string& task,
                                           const std::string& file, bool setToDefault, bool accept, bool json,
                                           settings::SettingsChangeList& changes,
                                           ScanSettingsSubActions& subActions) {
    auto command = control::CreateAction<SetSettings>(locator);
    command->SetTask(task);
    command->SetFile(file);
    command->SetSettingList(std::move(changes));
    command->SetSubActionsList(std::move(subActions));
    command->SetToDefault(setToDefault);
    command->SetAccept(accept);
    command->SetJson(json);
    return command;
}

void SetSettings::SetTask(const std::string& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = ozu::text::NativeToUtf16(task);
}

void SetSettings::SetSettingList(settings::SettingsChangeList&& changes) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_changes = std::move(changes);
}

void SetSettings::SetSubActionsList(ScanSettingsSubActions&& subActions) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_subActions = std::move(subActions);
}

CommandResult SetSettings::Exec(ozu::IServiceLocator* /*remote*/) {
    ThrowCommandNotAvailable();
}

}  // namespace qel::remote_actions
