/*
 * Builds the schedule's text in one pass, each later line bringing its own leading newline, so
 * that no newline follows the last line whether or not the rule has a start time.
 */
#include "qel_common/schedule_text/schedule_text.h"

#include <string>

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "qel_common/types/enum_names.h"

namespace qel::tools {
namespace {

using qel::settings::ScheduleRule;

std::string_view RuleName(ScheduleRule rule) {
    const std::string_view name = qel::settings::ScheduleRuleName(rule);
    return name.empty() ? "Unknown" : name;
}

// Rules that start a task only on demand or on an event have no start time to show.
bool HasStartTime(ScheduleRule rule) {
    return rule != ScheduleRule::Manual && rule != ScheduleRule::BR && rule != ScheduleRule::PS;
}

}  // namespace

ozu::types::string8_t ScheduleToString(ozu::IServiceLocator* locator,
                                       const qel::settings::TaskSchedule& schedule) {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr) {
        // The result is not checked: without a tracer the pointer stays null and the text is built
        // all the same.
        ozu::GetInterface(locator, tracer.Ref());
    }
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);

    std::string text = "RuleType=";
    text += RuleName(schedule.ruleType);
    // A Manual schedule ends with its RuleType line alone, whatever its startTime and
    // randomInterval hold.
    if (HasStartTime(schedule.ruleType)) {
        text += "\nStartTime=";
        text += ozu::text::Utf16ToMultibyte(schedule.startTime);
        text += "\nRandomInterval=";
        text += std::to_string(schedule.randomInterval);
        text += "\nRunMissedStartRules=";
        text += qel::types::ToString(schedule.runMissedStartRules);
    }
    return ozu::types::string8_t(text.data(), text.size());
}

}  // namespace qel::tools
