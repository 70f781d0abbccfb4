#pragma once

// qel::EventFilter: which events a subscriber of the event bus wants: event types to take, event types
// to leave out, and conditions on the values of additional fields. A plain value owned by the
// subscriber; one thread at a time.

#include "ozu/containers/vector.h"
#include "ozu/variant/variant.h"
#include "qel_common/events/event.h"
#include "qel_common/types/enums.h"

namespace qel {

struct EventFilter {
    // A new filter takes every type except the high-volume progress and notice types (42, 47, 14, 66,
    // 38, 115, 159, 160) and has no field conditions.
    EventFilter();

    // Removes every occurrence of eventType from excludedEventTypes and, when include is set, appends
    // it to eventTypes (without looking for an earlier occurrence).
    void AddEventType(types::EventName::Type eventType, bool include);

    ozu::types::vector_t<types::EventName::Type> eventTypes;          // empty: every type
    ozu::types::vector_t<types::EventName::Type> excludedEventTypes;  // wins over eventTypes
    // The event must carry a field of each name whose value equals data.
    ozu::types::vector_t<AdditionalField> fields;
};

// Whether an event's field value satisfies a condition's value: numbers (bool included) compare by
// value under the usual arithmetic conversions, texts and bytes by their units, interfaces and
// structures by identity; a narrow text never equals a UTF-16 text. A value held by reference compares
// like the value it refers to.
bool FieldValueEquals(const ozu::types::variant_t& eventValue,
                      const ozu::types::variant_t& conditionValue) noexcept;

}  // namespace qel
