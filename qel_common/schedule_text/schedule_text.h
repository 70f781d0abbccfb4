#pragma once

// A task schedule as key and value lines ("RuleType=Daily", "StartTime=...", ...) for traces and
// reports. Stateless; any thread may call it.

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/settings/task_schedule.h"

namespace qel::tools {

// "RuleType=" and the rule's name ("Unknown" for a value without one); for every rule but Manual, BR
// and PS also the StartTime, RandomInterval and RunMissedStartRules lines. The locator may be null or
// have no tracer; it is only asked for one to trace the call.
ozu::types::string8_t ScheduleToString(ozu::IServiceLocator* locator,
                                       const qel::settings::TaskSchedule& schedule);

}  // namespace qel::tools
