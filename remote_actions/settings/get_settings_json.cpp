/*
 * Fetches the task's settings and writes them as JSON, with an empty object for a task that has
 * none.
 */
#include "remote_actions/settings/get_settings_json.h"

#include "control/routines/output_file.h"

namespace qel::remote_actions {

CommandResult GetSettingsJson::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::any_struct_t settings;
    const result_t result = FetchSettings(remote, settings);
    if (settings.get() != nullptr) {
        return {WriteRecord(settings, {}, true), result};
    }
    OZU_TRACE(GetTracer(), ozu::eTraceWarning, "The settings are not valid, the task may be fake.");
    // WriteRecord is not called without a record, so the choice between returned text and file is
    // made here.
    if (File().empty()) {
        return {"{}", result};
    }
    WriteOutputFile(std::string(File().view()), "{}");
    return {std::string(), result};
}

}  // namespace qel::remote_actions
