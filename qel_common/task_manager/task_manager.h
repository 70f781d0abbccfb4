#pragma once

// The task manager's interfaces as the product calls them. The task manager is a component of the
// platform found through the service locator; its implementations must accept calls from any thread.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/types/task_info.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// Tasks by name. Calls made inside the service pass no credential; the remote proxy passes the
// connection's own. Asked for ITaskInfoProvider, it gives that interface.
class IQelTaskManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x887632C7);

    // Every task the credential may see.
    virtual result_t GetTaskList(ozu::types::vector_t<core::TaskInfo>& tasks,
                                 const ozu::optional_t<UserCred>& cred) = 0;
    // sOk with info filled for a known task name; a failure for an unknown one.
    virtual result_t GetTaskInfo(const ozu::types::string16_t& taskName, core::TaskInfo& info,
                                 const ozu::optional_t<UserCred>& cred) = 0;

protected:
    ~IQelTaskManager() = default;
};

// Task records by the platform's own task ids; called concurrently from scanning and pool threads.
class ITaskInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x7B408C9D);

    // A failure when the task is not known.
    virtual result_t GetTaskInfoByVantorId(std::uint32_t taskId, core::TaskInfo& info) = 0;
    virtual result_t GetOwnerTaskInfo(std::uint32_t ownerTaskId, core::TaskInfo& info) = 0;

protected:
    ~ITaskInfoProvider() = default;
};

class IQelTaskManagerHelper : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xF6E50E14);

    // Makes the task manager read the policy again.
    virtual result_t RefreshPolicy() = 0;
    // The record of the current update task.
    virtual result_t GetCurrentUpdateTaskInfo(core::TaskInfo& info) = 0;

protected:
    ~IQelTaskManagerHelper() = default;
};

}  // namespace qel
