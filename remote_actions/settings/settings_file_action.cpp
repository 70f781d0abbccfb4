#include "remote_actions/settings/settings_file_action.h"

namespace qel::remote_actions {

void SettingsFileAction::SetFile(const std::string& file) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_file = NativePath(file.data(), file.size());
}

}  // namespace qel::remote_actions
