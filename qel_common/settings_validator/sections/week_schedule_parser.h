#pragma once

// The platform's parser of week schedule texts (the "DaysHours" of a device-control schedule): which
// hours of which days a text names. The validators only ask whether a text parses. Any thread may
// call it.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace qel {

// The hours of each day, Monday first: bit h set when the hour h (0 to 23) is named.
struct WeekSchedule {
    uint32_t days[7] = {};
};

class IWeekScheduleParser : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xE9EF6FEA);

    // `text` is in the locale's multibyte encoding. 0 with `schedule` filled; a refused text gives
    // 0x80000046 with the reason in `error` and leaves `schedule` as it was.
    virtual result_t Parse(const ozu::types::string8_t& text, WeekSchedule& schedule,
                           ozu::types::string8_t& error) = 0;

protected:
    ~IWeekScheduleParser() = default;
};

}  // namespace qel
