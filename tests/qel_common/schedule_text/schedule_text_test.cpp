/*
 * Checks the text that ScheduleToString writes for a task schedule, one "Key=value" line per
 * setting, and its use of the tracer. A parameterized test runs through the rule types by number
 * and compares the whole text. A separate test covers the locator, which may be null, may lack a
 * tracer or may offer one.
 */
#include "qel_common/schedule_text/schedule_text.h"

#include <string>

#include <gtest/gtest.h>

#include "ozu/trace/recording_tracer.h"
#include "tests/support/fake_locator.h"

namespace qel::tools {
namespace {

using qel::settings::ScheduleRule;

struct ScheduleCase {
    const char* name;
    uint32_t rule;
    std::string text;
};

class ScheduleToStringTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(ScheduleToStringTest, WritesTheLinesOfTheRule) {
    qel::settings::TaskSchedule schedule;
    // The rule is cast from a number so that a value without a name, 9, can be tried as well.
    schedule.ruleType = static_cast<ScheduleRule>(GetParam().rule);
    schedule.startTime = u"2018/May/01 15:30:00;2";
    // The largest 64-bit value shows that the interval is printed unsigned and at full width.
    schedule.randomInterval = 18446744073709551615u;
    // Even rule numbers expect "Yes" and odd ones "No", so the table below must keep to that:
    // Daily is 3 and expects "No".
    schedule.runMissedStartRules = GetParam().rule % 2 == 0;

    const ozu::types::string8_t text = ScheduleToString(nullptr, schedule);
    EXPECT_EQ(std::string(text.data(), text.size()), GetParam().text);
}

// The last line has no line break after it, and the comparison is exact.
std::string WithStartTime(const char* rule, const char* runMissed) {
    return std::string("RuleType=") + rule +
           "\nStartTime=2018/May/01 15:30:00;2\nRandomInterval=18446744073709551615\nRunMissedStartRules=" +
           runMissed;
}

// Manual, BR and PS write the rule line alone, though the schedule has the other fields set. An
// unknown rule is written in full like the timed ones.
INSTANTIATE_TEST_SUITE_P(Rules, ScheduleToStringTest,
                         testing::Values(ScheduleCase{"Once", 0, WithStartTime("Once", "Yes")},
                                         ScheduleCase{"Monthly", 1, WithStartTime("Monthly", "No")},
                                         ScheduleCase{"Weekly", 2, WithStartTime("Weekly", "Yes")},
                                         ScheduleCase{"Daily", 3, WithStartTime("Daily", "No")},
                                         ScheduleCase{"Hourly", 4, WithStartTime("Hourly", "Yes")},
                                         ScheduleCase{"Minutely", 5, WithStartTime("Minutely", "No")},
                                         ScheduleCase{"Manual", 6, "RuleType=Manual"},
                                         ScheduleCase{"BR", 7, "RuleType=BR"},
                                         ScheduleCase{"PS", 8, "RuleType=PS"},
                                         ScheduleCase{"Unknown", 9, WithStartTime("Unknown", "No")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleToString, TracesThroughTheLocatorsTracerAndReleasesIt) {
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    locator.Offer<ozu::ITracer>(&tracer);
    // Left at its defaults, whose rule is Manual.
    qel::settings::TaskSchedule schedule;

    EXPECT_EQ(std::string(ScheduleToString(&locator, schedule).view()), "RuleType=Manual");
    const auto lines = tracer.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
    // The traced text is the function's full signature, so a change to its name, namespace or
    // parameters must be repeated here.
    EXPECT_EQ(lines[0].text,
              "ozu::types::string8_t qel::tools::ScheduleToString(ozu::IServiceLocator*, const "
              "qel::settings::TaskSchedule&)");
    // The one reference left is the test's own. The tracer lives on the stack, so a reference kept
    // longer would dangle.
    EXPECT_EQ(tracer.References(), 1u);

    // A locator without a tracer costs the trace line but not the text.
    vorn_test::FakeLocator empty;
    EXPECT_EQ(std::string(ScheduleToString(&empty, schedule).view()), "RuleType=Manual");
}

}  // namespace
}  // namespace qel::tools
