#pragma once
// When the scheduler starts a task: the start time shape each rule takes, and the starts a schedule
// makes. Times are local seconds (the local wall-clock reading counted from 1970 as if it were UTC),
// so that a daily start stays at its hour across a change of the clocks.
//
//   Once                     "2026/Dec/27 15:30:00" (a ";period" after it is allowed and has no use)
//   Minutely, Hourly, Daily  "2026/Dec/27 15:30:00;2" from that moment, or "15:30:00;2" from that
//                            time today: every 2 minutes, hours or days
//   Weekly                   "15:30:00;Fri": every Friday at that time
//   Monthly                  "15:30:00;4": on the 4th of every month (0 the last day of the month
//                            before, a day past the month's end runs on into the next)
//   Manual, BR, PS           no start of their own; the start time is not read
//
// Stateless; reads the process's time zone, so any thread may call these while no one changes it.

#include <cstdint>
#include <optional>

#include "ozu/rtl/result.h"
#include "qel_common/settings/task_schedule.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace platform::task_manager {

// sOk for a schedule the scheduler can keep; eFail with the reasons appended to messages for a start
// time not in the shape of its rule, a period of 0 and a rule type past the known ones.
result_t CheckSchedule(const qel::settings::TaskSchedule& schedule, qel::ValidationMessages& messages);

// The first start of the schedule after the moment `after`; none for a rule without starts, a start
// time CheckSchedule refuses, and a Once start that is not after it.
std::optional<std::int64_t> NextStart(const qel::settings::TaskSchedule& schedule, std::int64_t after);

// Whether the scheduler, as it starts, makes up a start missed since the moment its starts were
// accounted for up to (none: no start is missed): when the schedule runs missed starts and its first
// start after that moment is not after now.
bool MakesUpMissedStart(const qel::settings::TaskSchedule& schedule,
                        std::optional<std::int64_t> accountedUpTo, std::int64_t now);

// The current moment in local seconds.
std::int64_t LocalNow();

}  // namespace platform::task_manager
