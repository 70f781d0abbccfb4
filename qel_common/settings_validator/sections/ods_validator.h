#pragma once

// The validator of on-demand scan settings: the two actions, the scan settings, the scope (any kind
// of storage may be scanned, shared directories may not be excluded) and the device name masks,
// which must not hold an empty mask and must not be empty when boot sectors are scanned. Answers 0,
// 1 (accepted with messages in the list) or the first refusal. The tracer may be null. Stateless:
// any thread may validate, each with its own list.

#include "ozu/rtl/result.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::validators {

// Instantiated for qel::settings::ODSSettings.
template <typename OdsSettingsType>
result_t ValidateODSSettings(ozu::ITracer* tracer, const OdsSettingsType& settings,
                             qel::ValidationMessages& validationMessages);

extern template result_t ValidateODSSettings<qel::settings::ODSSettings>(ozu::ITracer*,
                                                                         const qel::settings::ODSSettings&,
                                                                         qel::ValidationMessages&);

}  // namespace qel::validators
