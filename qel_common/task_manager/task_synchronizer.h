#pragma once

// The task operations as the central administration server uses them: tasks by name without a caller's
// credential, with their schedules, settings, names and the completion of their runs. The task manager
// of the platform answers it; implementations must accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/types/task_info.h"

namespace qel {

class ITaskSynchronizer : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xFF41F159);

    virtual result_t GetTaskListPMX(ozu::types::vector_t<core::TaskInfo>& tasks) = 0;
    virtual result_t GetTaskInfoPMX(const ozu::types::string16_t& task, core::TaskInfo& info) = 0;
    // info.taskId receives the new task's id.
    virtual result_t CreateTaskPMX(core::TaskInfo& info) = 0;
    virtual result_t DeleteTaskPMX(const ozu::types::string16_t& task) = 0;
    virtual result_t SetSchedulePMX(const ozu::types::string16_t& task,
                                    const settings::TaskSchedule& schedule) = 0;
    virtual result_t GetSchedulePMX(const ozu::types::string16_t& task,
                                    settings::TaskSchedule& schedule) const = 0;
    virtual result_t SetSettingsPMX(const ozu::types::string16_t& task,
                                    const ozu::any_struct_t& settings) = 0;
    virtual result_t StartTaskPMX(const ozu::types::string16_t& task) = 0;
    virtual result_t StopTaskPMX(const ozu::types::string16_t& task) = 0;
    virtual result_t RenameTaskPMX(const ozu::types::string16_t& task,
                                   const ozu::types::string16_t& newName) = 0;
    virtual result_t PauseTaskPMX(const ozu::types::string16_t& task) = 0;
    virtual result_t ResumeTaskPMX(const ozu::types::string16_t& task) = 0;
    // How much of the task's current or last run is done, in percent.
    virtual result_t GetTaskCompletionPMX(const ozu::types::string16_t& task, std::uint32_t& completion) = 0;

protected:
    ~ITaskSynchronizer() = default;
};

}  // namespace qel
