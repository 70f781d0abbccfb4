#pragma once

// When a task starts: the rule, the first start, the random spread of a start and whether starts
// missed while the service was down are made up. Defaults are those of a task without a schedule
// yet. A plain value; one thread at a time.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

// RuleType values.
enum class ScheduleRule : uint32_t {
    Once = 0,
    Monthly = 1,
    Weekly = 2,
    Daily = 3,
    Hourly = 4,
    Minutely = 5,
    Manual = 6,
    BR = 7,
    PS = 8,
};

// The rules' names, by value.
inline constexpr std::array<std::string_view, 9> kScheduleRuleNames{
    "Once", "Monthly", "Weekly", "Daily", "Hourly", "Minutely", "Manual", "BR", "PS"};

// The rule's name; empty for a value past the known rules.
constexpr std::string_view ScheduleRuleName(ScheduleRule rule) {
    const auto index = static_cast<uint32_t>(rule);
    return index < kScheduleRuleNames.size() ? kScheduleRuleNames[index] : std::string_view();
}

// The rule a name stands for, letter case aside.
constexpr std::optional<ScheduleRule> ScheduleRuleOfName(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (uint32_t index = 0; index < kScheduleRuleNames.size(); ++index) {
        const std::string_view known = kScheduleRuleNames[index];
        bool same = known.size() == name.size();
        for (size_t i = 0; same && i < name.size(); ++i) {
            same = lower(known[i]) == lower(name[i]);
        }
        if (same) {
            return static_cast<ScheduleRule>(index);
        }
    }
    return std::nullopt;
}

struct TaskSchedule {
    ScheduleRule ruleType = ScheduleRule::Manual;
    ozu::types::string16_t startTime;
    uint64_t randomInterval = 99;
    bool runMissedStartRules = true;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::TaskSchedule> {
    using T = qel::settings::TaskSchedule;
    static constexpr ozu::types::serid_t kId = 0xCCD9B12D;
    static constexpr const char* kName = "qel::settings::TaskSchedule";
    static constexpr auto kFields = std::tuple{
        OZU_META_NAMED_FIELD(T, ruleType, "RuleType"), OZU_META_NAMED_FIELD(T, startTime, "StartTime"),
        OZU_META_NAMED_FIELD(T, randomInterval, "RandomInterval"),
        OZU_META_NAMED_FIELD(T, runMissedStartRules, "RunMissedStartRules")};
};
