/*
 * Fetches the task's settings and writes them as settings text; a task without settings gives an
 * empty text with the fetch's code, and no file is written.
 */
#include "remote_actions/settings/get_settings.h"

namespace qel::remote_actions {

CommandResult GetSettings::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::any_struct_t settings;
    const result_t result = FetchSettings(remote, settings);
    if (settings.get() == nullptr) {
        return {std::string(), result};
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Settings are valid, printing");
    return {WriteRecord(settings, SettingList(), false), result};
}

}  // namespace qel::remote_actions
