#pragma once

// The engine's codes of a threat as the product's events carry them: its detect type, the reason it was
// not cured and the kind of its object, and which task types run on demand. Stateless; any thread.

#include <cstdint>

#include "ozu/strings/string.h"
#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/types/enums.h"

namespace qel::tools {

// The detect type of an engine threat type code; LegacyDetect for the codes the product does not report.
types::DetectType::Type ConvertDetectType(std::uint32_t threatType) noexcept;

// The product's reason of an engine non-cured reason code (antimalware::NonCuredReason); None for 0, 11
// and codes above 21.
types::ObjectNotDisinfectedReason::Type ConvertNonCuredReason(std::uint32_t reason) noexcept;

// The object kind of an engine object type code; File for any code it does not know.
types::ObjectName::Type ConvertObjectType(threats::ObjectType::Type type) noexcept;

// Whether the task type is one that runs on demand, as its row in task_types.def says; the name is
// compared exactly.
bool IsOnDemandTaskType(const ozu::types::string16_t& taskType);

}  // namespace qel::tools
