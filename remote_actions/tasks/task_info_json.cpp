/*
 * Builds the JSON form of a task record and turns a JSON value into text. The labels used as keys
 * come from the translator, so the same record has different keys in different interface
 * languages.
 */
#include "remote_actions/tasks/task_info_json.h"

#include <json/writer.h>

#include "control/printers/result_printers.h"
#include "localization/translator.h"
#include "ozu/text/convert.h"

namespace qel::remote_actions {

Json::Value TaskInfoToJson(const core::TaskInfo& task) {
    Json::Value object(Json::objectValue);
    object[TranslationInnards::Tr(Msg::TaskInfoState, 0)] = control::TaskStateLabel(task.taskState);
    object[TranslationInnards::Tr(Msg::TaskInfoName, 0)] =
        control::LocaleTextWithQuestionMarks(task.GetDisplayName());
    // Converted to text because a number assigned here would be written without quotes.
    object[TranslationInnards::Tr(Msg::TaskInfoID, 0)] = std::to_string(task.taskId);
    object[TranslationInnards::Tr(Msg::TaskInfoType, 0)] = ozu::text::Utf16ToMultibyte(task.taskType);
    return object;
}

std::string StyledJson(const Json::Value& value) {
    Json::StyledWriter writer;
    const std::string written = writer.write(value);
    // The writer escapes every control character but DEL, which can only stand inside a string.
    std::string text;
    // A lower bound: each DEL grows from one byte to six, and the string reallocates if needed.
    text.reserve(written.size());
    for (const char c : written) {
        if (c == '\x7f') {
            text += "\\u007f";
        } else {
            text += c;
        }
    }
    return text;
}

}  // namespace qel::remote_actions
