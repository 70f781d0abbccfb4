/*
 * Fetches the service's tasks, puts them in order of id and renders the whole list into one result
 * text. The jsonOutput flag is looked at only after the sort, so both forms list the tasks in the
 * same order.
 */
#include "remote_actions/tasks/get_task_list.h"

#include <algorithm>
#include <sstream>

#include "control/printers/result_printers.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/task_manager/task_manager.h"
#include "remote_actions/tasks/task_info_json.h"

namespace qel::remote_actions {

CommandResult GetTaskList::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Exec");
    ozu::objptr_t<IQelTaskManager> taskManager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, taskManager.Ref()), "Cannot get interface IQelTaskManager");
    ozu::types::vector_t<core::TaskInfo> tasks;
    OZU_CHECK_RESULT(taskManager->GetTaskList(tasks, {}), "Error while taking task list.");
    std::sort(tasks.begin(), tasks.end(),
              [](const core::TaskInfo& a, const core::TaskInfo& b) { return a.taskId < b.taskId; });

    CommandResult result;
    if (jsonOutput) {
        Json::Value list;
        for (const core::TaskInfo& task : tasks) {
            list.append(TaskInfoToJson(task));
        }
        result.text = StyledJson(list);
    } else {
        std::ostringstream text;
        for (const core::TaskInfo& task : tasks) {
            control::PrintTaskInfo(text, task);
        }
        // The count goes in front of the blocks that PrintTaskInfo has written, so an empty list
        // still gives the line with 0. The JSON form has no such line.
        result.text = TrFormat(Msg::NumberOfTasks1, 0, tasks.size()) + "\n" + text.str();
    }
    return result;
}

}  // namespace qel::remote_actions
