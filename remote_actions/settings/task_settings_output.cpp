#include "remote_actions/settings/task_settings_output.h"

#include "ozu/text/convert.h"

namespace qel::remote_actions {

void TaskSettingsOutput::SetTask(const std::string& task) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_task = ozu::text::NativeToUtf16(task);
}

void TaskSettingsOutput::SetSettingList(std::vector<std::string>&& names) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, __PRETTY_FUNCTION__);
    m_settingList = std::move(names);
}

}  // namespace qel::remote_actions
