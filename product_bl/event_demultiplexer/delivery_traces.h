#pragma once

// One delivery of an event to a subscriber with the traces that go with it, the same for the bus's local
// subscribers and the delivery threads of its remote ones. Stateless; any thread.

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/event.h"

namespace qel::delivery {

// "0x" and eight hexadecimal digits.
struct Hex8 {
    explicit Hex8(result_t value) noexcept {
        std::snprintf(text, sizeof(text), "0x%08" PRIx32, static_cast<std::uint32_t>(value));
    }
    char text[11];
};

inline ozu::detail::TraceStream& operator<<(ozu::detail::TraceStream& stream, const Hex8& value) noexcept {
    return stream << value.text;
}

// The receiver's OnMessageReceive between its start and done traces; a failure is traced as well.
template <class Receiver>
result_t Receive(ozu::ITracer* tracer, Receiver& receiver, const ozu::types::string16_t& name,
                 const Event& event) noexcept {
    const void* const address = &receiver;
    OZU_TRACE(tracer, ozu::eTraceDebug, "start OnMessageReceive " << name << "(" << address << ")");
    const result_t result = receiver.OnMessageReceive(event);
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "done OnMessageReceive " << name << "(" << address << ") with result " << Hex8(result));
    if (OZU_FAILED(result)) {
        OZU_TRACE(tracer, ozu::eTraceError,
                  "Event Demultiplexer isn`t able to send event: " << static_cast<std::uint32_t>(event.type)
                                                                   << " to subscriber: " << name
                                                                   << ", err=" << Hex8(result));
    }
    return result;
}

}  // namespace qel::delivery
