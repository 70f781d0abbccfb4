#pragma once

// The policy provider: a component of the platform that knows the policy in force and answers what it
// allows. The settings handlers check change lists with it and let it adjust settings to the policy.
// Any thread may call it.

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/types/enums.h"

namespace qel {

class IPolicyProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x64e90a4e);

    using TaskName = ozu::types::string16_t;  // a task's id or name

    virtual result_t CanTaskBeStarted(const TaskName& task, bool& allowed) const = 0;
    virtual result_t CanTaskBeStopped(const TaskName& task, bool& allowed) const = 0;
    // 0 when the policy allows every change; 0xAD280003 when it refuses one, with text naming what is
    // refused.
    virtual result_t CheckChangeList(const settings::SettingsChangeList& changes,
                                     ozu::types::string16_t& text) const = 0;
    // Changes the settings in place so that they match the policy.
    virtual result_t AdjustSettingsToMatchPolicy(ozu::any_struct_t& settings) const = 0;
    virtual result_t IsSyslogEvent(types::EventName::Type event, bool& syslog) const = 0;
    virtual result_t IsUserManageTasksAllowed(bool& start, bool& stop) const = 0;

protected:
    ~IPolicyProvider() = default;
};

}  // namespace qel
