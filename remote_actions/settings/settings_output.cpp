/*
 * Takes over the names that Show later hands to WriteRecord as its filter.
 */
#include "remote_actions/settings/settings_output.h"

namespace qel::remote_actions {

void SettingsOutput::SetSettingList(std::vector<std::string>&& names) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_settingList = std::move(names);
}

}  // namespace qel::remote_actions
