#include "remote_actions/settings/settings_change_action.h"

namespace qel::remote_actions {

void SettingsChangeAction::SetSettings(settings::SettingsChangeList&& changes) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_changes = std::move(changes);
}

}  // namespace qel::remote_actions
