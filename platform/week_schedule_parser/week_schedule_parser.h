#pragma once
// The platform's week schedule parser (qel::IWeekScheduleParser). A text is "All" (every hour of
// every day), or entries separated by ";", each days and hours separated by blanks: days are names
// ("Mon" to "Sun") and ranges ("Mon-Fri") separated by ",", hours are "All", or hours (0 to 23) and
// inclusive ranges ("9-17") separated by ",". Letter case is ignored. Stateless; any thread may call
// it.

#include "ozu/object/object.h"
#include "qel_common/settings_validator/sections/week_schedule_parser.h"

namespace platform {

class WeekScheduleParser : public ozu::object::Ifaces<qel::IWeekScheduleParser> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Parse(const ozu::types::string8_t& text, qel::WeekSchedule& schedule,
                   ozu::types::string8_t& error) override;
};

// A new parser with one reference.
result_t CreateWeekScheduleParser(qel::IWeekScheduleParser** out);

}  // namespace platform
