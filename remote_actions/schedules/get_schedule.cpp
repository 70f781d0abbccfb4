/*
 * Fetches a task's schedule and turns it into readable text. Exec takes it through several forms:
 * the struct goes into a holder, is serialized into a storage of named values, and is copied value
 * by value into a property tree, where the rule and the missed-start flag are made readable. The
 * tree is then pruned and written as JSON or name=value text, to the result or a file. A refused
 * request throws before any output, so an existing file is left as it was.
 */
#include "remote_actions/schedules/get_schedule.h"

#include <fstream>
#include <ios>
#include <sstream>
#include <string>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "control/command_interfaces/command_exceptions.h"
#include "control/command_interfaces/result_messages.h"
#include "control/create_action/create_action.h"
#include "control/printers/result_printers.h"
#include "control/routines/output_file.h"
#include "control/ui_tools/ui_tools.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/key_value_text.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/settings_tools/storage_tree.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/task_manager/task_manager_results.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::remote_actions {
namespace {

// There is no fallback row: for other failures FindResultRow gives null and Exec reports them with
// its general text. The first two rows have no trace text; Exec writes its own trace for
// ozu::eNotFound.
const ResultMessage kScheduleRefusals[] = {
    {ozu::eNotFound, Outcome::TaskManagement, Msg::TaskDoesNotExist1, Argument::Subject},
    {task_manager::kBlockedByPolicy, Outcome::TaskBlockedByPolicy, Msg::GetScheduleSettingsBlockedByPolicy1,
     Argument::Subject},
    {ozu::eNotReady, Outcome::TaskManagement, Msg::ApplicationIsNotReady, Argument::None,
     "Application is not ready"},
    {ozu::eNotSupported, Outcome::TaskManagement, Msg::ScheduleNotSupported, Argument::None,
     "Schedule is not supported for this task"},
};

using boost::property_tree::ptree;

// The rule type's name; a value past the known rules as its number.
std::string RuleName(int rule) {
    // A negative value skips the lookup, so -1 is shown as "-1". A value for which the lookup
    // gives an empty name is shown as a number too.
    const std::string_view name = rule >= 0
                                      ? settings::ScheduleRuleName(static_cast<settings::ScheduleRule>(rule))
                                      : std::string_view();
    return name.empty() ? std::to_string(rule) : std::string(name);
}

// Rules that have no start of their own: their start values are not shown.
bool HasNoStart(int rule) {
    using settings::ScheduleRule;
    // Compared as integers, because the stored number need not be one of the known rules.
    return rule == static_cast<int>(ScheduleRule::Manual) || rule == static_cast<int>(ScheduleRule::BR) ||
           rule == static_cast<int>(ScheduleRule::PS);
}

}  // namespace

ozu::objptr_t<IAction> GetSchedule::Create(ozu::IServiceLocator* locator, const char* task, bool json,
                                           const char* file) {
    ozu::objptr_t<GetSchedule> command = control::CreateAction<GetSchedule>(locator);
    // A null task is replaced by an empty text before the conversion; whether such a task exists
    // is left to the task manager.
    command->SetTask(ozu::text::NativeToUtf16(task != nullptr ? task : ""));
    // Null and empty both mean no file: m_file stays empty, and Exec then returns the schedule as
    // text.
    if (file != nullptr && *file != '\0') {
        command->SetFile(file);
    }
    if (json) {
        command->SetJsonOutput();
    }
    return command;
}

void GetSchedule::SetTask(const ozu::types::string16_t& task) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_task = task;
}

void GetSchedule::SetFile(const std::string& file) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_file = ozu::types::string8_t(file.data(), file.size());
}

void GetSchedule::SetJsonOutput() {
    m_json = true;
}

CommandResult GetSchedule::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    settings::TaskSchedule schedule;
    const result_t result = taskManager->GetSchedule(m_task, schedule);
    // Looked up before the general failure test, so that the named refusals get their own messages
    // and exception types.
    if (const ResultMessage* refusal = FindResultRow(kScheduleRefusals, result)) {
        // This trace carries the task's name, which a fixed text in the table could not.
        if (result == ozu::eNotFound) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot find task '" << m_task << "'");
        } else if (refusal->trace != nullptr) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, refusal->trace);
        }
        ThrowResultMessage(*refusal, ResultText(*refusal, result, control::ShownText(m_task)), result);
    }
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug,
                  "Calling TaskManager::GetSchedule failed: " << __FILE__ << ":" << __LINE__);
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotGetSchedulle, 0), result);
    }

    ozu::any_struct_t holder;
    try {
        holder = tools::MakeAnyStruct(GetServiceLocator(), schedule);
    } catch (const std::exception& e) {
        // A schedule that cannot be held cannot be shown; it is no empty success.
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Cannot hold the schedule: " << e.what());
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotGetSchedulle, 0), ozu::eFail);
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Schedule is valid, printing");
    const ozu::objptr_t<ozu::IStorage> root = tools::Serialize(GetServiceLocator(), holder);

    ptree tree;
    // Set when the loop meets the rule type and judged after the loop, because start values may
    // come before it in the storage.
    int rule = 0;
    uint32_t count = 0;
    root->GetValuesCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        tools::ReadValueName(root.get(), i, name);
        // Skipped before the value is read, so a hidden value reaches neither the text nor the
        // file.
        if (boost::istarts_with(name, tools::kHiddenPrefix)) {
            OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Skip " << name);
            continue;
        }
        ozu::types::variant_t value;
        root->GetValue(i, value, nullptr);
        std::string text = tools::ValueText(value);
        // The name is matched in part and in any letter case. The number is kept in rule before
        // the text is replaced, since HasNoStart needs the number and not the name.
        if (boost::icontains(name, "ruletype")) {
            rule = std::stoi(text);
            text = RuleName(rule);
        } else if (boost::icontains(name, "runmissedstartrules")) {
            // A truth value reads as Yes or No already; a number is read as the flag it stands for.
            if (text != "Yes" && text != "No") {
                // "0" becomes "No"; "1" or any other number becomes "Yes".
                text = std::stoi(text) != 0 ? "Yes" : "No";
            }
        }
        // push_back keeps the storage's order and takes the name as one key, where put would read
        // a dot in it as a path into nested nodes.
        tree.push_back({name, ptree(text)});
    }
    if (HasNoStart(rule)) {
        // erase takes out the direct children with exactly this key, and does nothing when there
        // are none.
        for (const char* start : {"RandomInterval", "RunMissedStartRules", "StartTime"}) {
            tree.erase(start);
        }
    }
    tools::RemoveUniqueIdNodes(tree);

    // With a file the result text is empty, but the code is still the one the task manager
    // returned.
    if (!m_file.empty()) {
        WriteFile(tree);
        return {std::string(), result};
    }
    std::ostringstream text;
    if (m_json) {
        // The last argument asks for indented output. The tree holds text, so a number comes out
        // in quotes: 5 is written as "5".
        boost::property_tree::write_json(text, tree, true);
    } else {
        tools::WriteKeyValueText(text, tree);
    }
    return {text.str(), result};
}

// The text is completed in memory before the file is written, so an exception from the formatting
// leaves the file untouched. The format is chosen as it is for standard output.
void GetSchedule::WriteFile(const boost::property_tree::ptree& tree) const {
    std::ostringstream text;
    if (m_json) {
        boost::property_tree::write_json(text, tree, true);
    } else {
        tools::WriteKeyValueText(text, tree);
    }
    WriteOutputFile(std::string(m_file.data(), m_file.size()), text.str());
}

}  // namespace qel::remote_actions
