/*
 * Lists backup objects through the backup manager of the remote locator. Create builds the command
 * and moves the filter in; Exec then sends that filter, collects the items and renders them as
 * text or JSON. BackupItemToJson supplies each array element in the JSON case.
 */
#include "remote_actions/backup/backup_query.h"

#include <sstream>
#include <string>
#include <utility>

#include "control/create_action/create_action.h"
#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/types/enum_names.h"
#include "remote_actions/tasks/task_info_json.h"

namespace qel::remote_actions {

ozu::objptr_t<IAction> BackupQuery::Create(ozu::IServiceLocator* locator, QueryFilter&& filter, bool json) {
    auto command = control::CreateAction<BackupQuery>(locator);
    command->SetFilter(std::move(filter));
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

// Copies field by field, so any other member of the incoming filter is dropped and m_filter keeps
// its default there. The conditions are moved out of the caller's filter.
void BackupQuery::SetFilter(QueryFilter&& filter) {
    m_filter.conditions = std::move(filter.conditions);
    m_filter.limit = filter.limit;
    m_filter.offset = filter.offset;
    m_filter.lastCount = filter.lastCount;
}

CommandResult BackupQuery::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelBackupManager> backup;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, backup.Ref()), "Cannot get qel.IQeltBackupManager");
    BackupItems items;
    CommandResult result;
    result.code = backup->Query(m_filter, items);
    OZU_CHECK_RESULT(result.code, "Failed to query backup items");
    // Tested before the output format is chosen, so a JSON query without matches also gives the
    // message, not an empty array.
    if (items.empty()) {
        return {TranslationInnards::Tr(Msg::ThereAreNoItemsInBackupForQuery, 0), ozu::sFalse};
    }
    // Everything is collected here first; if formatting one item throws, the items before it are
    // not returned either.
    std::ostringstream text;
    if (m_json) {
        Json::Value list(Json::arrayValue);
        for (const BackupItem& item : items) {
            list.append(BackupItemToJson(item));
        }
        text << StyledJson(list);
    } else {
        for (const BackupItem& item : items) {
            control::PrintBackupObject(text, item);
        }
    }
    result.text = text.str();
    return result;
}

Json::Value BackupItemToJson(const BackupItem& item) {
    Json::Value object(Json::objectValue);
    object["FileName"] = control::LocaleTextWithQuestionMarks(item.fileName);
    object["DangerLevel"] = types::ToString(item.dangerLevel);
    object["DetectType"] = types::ToString(item.detectType);
    // Built from pointer and length, so the name needs no terminating zero.
    object["DetectName"] = std::string(item.detectName.data(), item.detectName.size());
    object["CompoundObject"] = types::ToString(item.compoundObject);
    object["AddTime"] = control::LocalDateTimeText(item.addTime);
    object["FileSize"] = std::to_string(item.fileSize);
    return object;
}

}  // namespace qel::remote_actions
