/*
 * Turns the text of a schedule's start time into a plan of a first start and a step or day of the
 * month, and computes start moments from it. Checking a schedule and finding its next start go
 * through the same reader, so both accept the same texts. Nothing is kept between calls: each one
 * reads the text again. Moments are plain second counts of the local clock, so calendar work on
 * them uses the UTC conversions.
 */
#include "platform/task_manager/schedule_times.h"

#include <ctime>
#include <string>

#include "ozu/text/convert.h"
#include "qel_common/schedule_text/start_time.h"
#include "qel_common/settings_validator/message_builders.h"

namespace platform::task_manager {
namespace {

using qel::settings::ScheduleRule;
using qel::settings::TaskSchedule;

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
constexpr char kOnceExample[] = "2018/May/01 15:30:00";

// What a start time says, once read for its rule.
struct Plan {
    std::int64_t first = 0;  // local seconds
    std::int64_t step = 0;   // between starts; 0 for Once
    // -1 marks "not monthly" because 0 is a valid day here, so tests must use >= 0.
    int monthDay = -1;       // for steps of a calendar month instead: the day of the month
};

// The length of one period unit, which the caller multiplies by the period: Hourly with period 2
// gives 7200. Daily takes the default branch.
std::int64_t StepOf(ScheduleRule rule) {
    switch (rule) {
        case ScheduleRule::Minutely:
            return kMinute;
        case ScheduleRule::Hourly:
            return kHour;
        default:
            return kDay;
    }
}

// The plan of a schedule whose rule has starts; eFail with the reasons in messages otherwise.
result_t ReadPlan(const TaskSchedule& schedule, Plan& plan, qel::ValidationMessages& messages) {
    const std::u16string_view text(schedule.startTime.data(), schedule.startTime.size());
    std::uint64_t start = 0;
    std::uint32_t period = 0;
    result_t result = ozu::sOk;
    switch (schedule.ruleType) {
        case ScheduleRule::Once:
            if (text.find(u';') != std::u16string_view::npos) {
                result =
                    qel::tools::ParseDateTimePeriodStartTime(schedule.startTime, start, period, messages);
            } else {
                tm fields{};
                result = qel::tools::ParseExactStartTime(qel::tools::kStartDateTimeFormat, kOnceExample,
                                                         schedule.startTime, fields, messages);
                if (OZU_SUCCEEDED(result)) {
                    result = qel::tools::CheckStartTimeYear(fields, messages);
                }
                // timegm applies no time zone, which keeps the typed clock reading as local
                // seconds. After a failed parse the value is meaningless, but the failing result
                // goes back with it.
                start = static_cast<std::uint64_t>(timegm(&fields));
            }
            plan = {static_cast<std::int64_t>(start), 0};
            return result;
        case ScheduleRule::Minutely:
        case ScheduleRule::Hourly:
        case ScheduleRule::Daily:
            result =
                text.find(u'/') != std::u16string_view::npos
                    ? qel::tools::ParseDateTimePeriodStartTime(schedule.startTime, start, period, messages)
                    : qel::tools::ParseTimePeriodStartTime(schedule.startTime, start, period, messages);
            // A zero period would also make the step 0, which NextStart takes for Once.
            if (OZU_SUCCEEDED(result) && period == 0) {
                // Every 0 minutes is no schedule.
                qel::tools::AddStartTimeRangeMessage(messages, 1, 999);
                result = ozu::eFail;
            }
            plan = {static_cast<std::int64_t>(start), StepOf(schedule.ruleType) * period};
            return result;
        case ScheduleRule::Weekly: {
            char day[4] = {};
            result = qel::tools::ParseTimeWeekdayStartTime(schedule.startTime, start, day, messages);
            // The weekday text is not carried on: the plan relies on start already falling on that
            // day.
            plan = {static_cast<std::int64_t>(start), 7 * kDay};
            return result;
        }
        case ScheduleRule::Monthly:
            result = qel::tools::ParseTimeMonthDayStartTime(schedule.startTime, start, period, messages);
            plan = {static_cast<std::int64_t>(start), 0, static_cast<int>(period)};
            return result;
        case ScheduleRule::Manual:
        case ScheduleRule::BR:
        case ScheduleRule::PS:
            // A success code other than sOk: CheckSchedule accepts such a schedule, while
            // NextStart finds no start in it.
            return ozu::sFalse;
    }
    qel::validators::AddMessage(messages, qel::Msg::WrongOptionValue2, "RuleType",
                                std::to_string(static_cast<std::uint32_t>(schedule.ruleType)));
    return ozu::eFail;
}

}  // namespace

result_t CheckSchedule(const TaskSchedule& schedule, qel::ValidationMessages& messages) {
    Plan plan;
    try {
        return OZU_FAILED(ReadPlan(schedule, plan, messages)) ? ozu::eFail : ozu::sOk;
    } catch (const std::exception&) {
        // A time the conversions cannot represent.
        qel::validators::AddMessage(messages, qel::Msg::WrongOptionValue2, "StartTime",
                                    ozu::text::Utf16ToMultibyte(schedule.startTime));
        return ozu::eFail;
    }
}

std::optional<std::int64_t> NextStart(const TaskSchedule& schedule, std::int64_t after) {
    Plan plan;
    qel::ValidationMessages ignored;
    try {
        if (ReadPlan(schedule, plan, ignored) != ozu::sOk) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (plan.monthDay >= 0) {
        // From the month before the moment's own, the day and time of every month in turn; the
        // conversion carries a day past the month's end into the next month.
        const time_t moment = static_cast<time_t>(after);
        // The moment is already local, so gmtime_r splits it; localtime_r would apply the zone a
        // second time.
        tm now{};
        gmtime_r(&moment, &now);
        // Only the time of day counts, brought into 0 to 86399 even for a negative first: -3600
        // gives 82800.
        const std::int64_t timeOfDay = (plan.first % kDay + kDay) % kDay;
        // The month before matters because its day 31 may land in this one: April 31 is May 1. A
        // month of -1 in January becomes December of the year before.
        for (int months = -1;; ++months) {
            tm day{};
            day.tm_year = now.tm_year;
            day.tm_mon = now.tm_mon + months;
            day.tm_mday = plan.monthDay;
            if (const std::int64_t start = static_cast<std::int64_t>(timegm(&day)) + timeOfDay;
                start > after) {
                return start;
            }
        }
    }
    if (plan.first > after) {
        return plan.first;
    }
    // Must come before the division below, which a zero step would break.
    if (plan.step == 0) {
        return std::nullopt;  // Once, already past
    }
    // The first start strictly after the moment: with first 1000 and step 120, 1239 gives 1240,
    // and 1240 itself gives 1360.
    return plan.first + ((after - plan.first) / plan.step + 1) * plan.step;
}

bool MakesUpMissedStart(const TaskSchedule& schedule, std::optional<std::int64_t> accountedUpTo,
                        std::int64_t now) {
    if (!schedule.runMissedStartRules || !accountedUpTo) {
        return false;
    }
    // A start exactly at accountedUpTo counts as handled, one exactly at now as missed.
    const std::optional<std::int64_t> missed = NextStart(schedule, *accountedUpTo);
    return missed && *missed <= now;
}

std::int64_t LocalNow() {
    const time_t now = std::time(nullptr);
    tm fields{};
    localtime_r(&now, &fields);
    // Reads the local clock fields as if they were UTC: 15:30 on the first day of 1970 gives 55800
    // in any zone.
    return static_cast<std::int64_t>(timegm(&fields));
}

}  // namespace platform::task_manager
