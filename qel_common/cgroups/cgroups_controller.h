#pragma once
// ICgroupsController: moves a thread into the control group of a task, and back into the group above
// it. A group is a path below the system's control-group root (or absolute). Implementations accept
// calls from any thread.

#include <sys/types.h>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

class ICgroupsController : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xB091AA3B);
    // The system's error when the group cannot take the thread.
    virtual result_t AddToCgroup(const ozu::types::string8_t& cgroup, pid_t tid) = 0;
    virtual result_t RemoveFromCgroup(const ozu::types::string8_t& cgroup, pid_t tid) = 0;

protected:
    ~ICgroupsController() = default;
};
