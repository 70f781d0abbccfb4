#pragma once

// The texts and codes of the scan events: the object kind of an engine object type code, the reason an
// object was not processed and the text of a processing error. English texts, stored as they are.
//
// Free functions without shared state; any thread may call them.

#include <cstdint>
#include <string>

#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/types/enums.h"

namespace qel {

// The event's object kind for an engine object type code; File for every code it does not know, system
// memory included.
types::ObjectName::Type ToObjectNameType(std::uint32_t engineType) noexcept;

// "unknown reason" for 0, 11 and every code it does not know.
ozu::types::string16_t SkipReasonToText(std::uint64_t code);

// "unexpected" for 0, 11 and every code it does not know. Traces the code at level 900.
ozu::types::string16_t ProcessingErrorToText(ozu::ITracer* tracer, std::int64_t code);

// Why the object at path was not processed: text, or the reason of code when text is empty, unless the
// object's kind tells it better ("filetype restriction" for pseudo file systems, devices, pipes and
// sockets, "filesize restriction" for an empty regular file). Never empty. Traces the code at level 900
// and the object's kind at 800.
ozu::types::string16_t GetNotProcessedReason(ozu::ITracer* tracer, const ozu::types::string16_t& text,
                                             std::uint64_t code, const std::string& path);

}  // namespace qel
