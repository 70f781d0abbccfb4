#pragma once

// The scan options of a scan task's settings, and from them the exclusion of threats by name: the switch
// and the list of excluded threat names, which the threat handling matches detections against. Stateless;
// any thread, on settings that no other thread changes during the call.

#include "ozu/containers/vector.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings/scan_settings.h"

namespace qel::tools {

// The scan options of on-access or on-demand scan settings: 0 with them copied into scanSettings, or
// 0x8000004B for an empty holder or any other structure (scanSettings unchanged).
result_t GetScanSettings(const ozu::any_struct_t& settings, settings::ScanSettings& scanSettings);

// UseExcludeThreats and the excluded threat names, as stored. 0x8000004B, traced, with both outputs
// unchanged for settings of another kind; 0x8000004B with the switch already set and the list unchanged
// when the list cannot be copied.
result_t GetExcludedThreatsFromSettings(ozu::ITracer* tracer, const ozu::any_struct_t& settings,
                                        bool& useExcludeThreats,
                                        ozu::types::vector_t<ozu::types::string8_t>& excludedThreats);

}  // namespace qel::tools
