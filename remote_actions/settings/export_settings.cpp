/*
 * Asks the task manager for one record that bundles the settings. For the text form it then
 * overwrites three parts of that bundle with what their own handlers return now. The bundle is
 * changed in place through a view of the holder, so the final write sees the replaced parts. A
 * handler that cannot be had, or whose get fails, ends the command before anything is written.
 */
#include "remote_actions/settings/export_settings.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/app_settings/settings_handlers.h"
#include "qel_common/settings/exported_settings.h"
#include "qel_common/task_manager/task_manager.h"

namespace qel::remote_actions {
namespace {

// The holder's record. Throws ozu::InvalidArgumentException for a holder of another type or of none.
template <class Record>
Record& Viewed(ozu::any_struct_t& holder) {
    Record* record = ozu::anydescrptr_cast<Record>(holder);
    if (record == nullptr) {
        ozu::detail::ThrowStructureMismatch();
    }
    return *record;
}

// The handler's record in place of the bundle's part.
template <class Handler, class Record>
void TakePart(ozu::IServiceLocator* remote, result_t (Handler::*get)(ozu::any_struct_t&) const,
              const char* noHandler, const char* failed, Record& part) {
    // Both types are deduced, Handler from the getter and Record from the part, so a record of
    // another type throws before the part is changed.
    ozu::objptr_t<Handler> handler;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, handler.Ref()), noHandler);
    ozu::any_struct_t record;
    OZU_CHECK_RESULT(((*handler).*get)(record), failed);
    part = Viewed<Record>(record);
}

}  // namespace

CommandResult ExportSettings::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    ozu::any_struct_t record;
    const result_t exported = taskManager->ExportSettings(record);
    // Tested ahead of the general failure check, which would report this case as an unknown error
    // with a number.
    if (exported == ozu::eNotReady) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Application is not ready");
        throw TaskManagementException(TranslationInnards::Tr(Msg::ApplicationIsNotReady, 0));
    }
    if (OZU_FAILED(exported)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Calling TaskManager::ExportSettings failed");
        throw ActionInvalidResultException(TrFormat(Msg::UnknownError1, 0, static_cast<int32_t>(exported)),
                                           exported);
    }
    // A reference into record, so record must outlive it. The JSON form passes this type check
    // too, though it replaces no part.
    settings::ExportedSettings& bundle = Viewed<settings::ExportedSettings>(record);
    if (!m_json) {
        TakePart(remote, &IAppSettingsHandler::GetAppSettings, "Cannot get interface IAppSettingsHandler",
                 "Cannot get app settings", bundle.appSettings);
        TakePart(remote, &INetSettingsHandler::GetNetSettings, "Cannot get interface INetSettingsHandler",
                 "Cannot get net settings", bundle.netSettings);
        TakePart(remote, &IContainerSettingsHandler::GetContainerSettings,
                 "Cannot get interface IContainerSettingsHandler", "Cannot get container settings",
                 bundle.containerSettings);
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Settings are valid, printing");
    }
    // No names are given, so nothing narrows the output, and the task manager's own success code
    // is passed on.
    return {WriteRecord(record, {}, m_json), exported};
}

}  // namespace qel::remote_actions
