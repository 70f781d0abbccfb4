#pragma once

// The settings check: one entry point for a settings record of any kind, recognised by the
// structure id of its descriptor and handed to the validator of its kind. Every problem found is
// appended to the caller's list. Stateless: several threads may check at once, each with its own
// list. REQUIRES: the locator answers ozu::ITracer (optional), ozu::IAllocator and the
// meta-information services (for policy bundles), IWeekScheduleParser (device control) and
// ICertificatesManager (detection-and-response agent).

#include "ozu/rtl/object.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/settings_validator/sections/validation_modes.h"

namespace qel::validators {

// Negative: refused (eFail, or the failure of a service request or of a delegated validator). 1:
// acceptable, but the list is not empty when the check ends (messages it held before count too).
// sExplicitAcceptRequired: acceptable once confirmed, only with an empty list. 0: acceptable. A
// record of an unknown kind gives message 156 and is not refused. `checkCertified` says that the
// product runs as its certified version, which forbids some settings. Never throws: an unexpected
// failure gives message 369 and eFail.
result_t ValidateSettings(ozu::IServiceLocator* sl, const ozu::any_struct_t& settings, bool checkCertified,
                          qel::ValidationMessages& validationMessages, modes::Type mode);

// The same without the certified-version checks.
result_t ValidateSettings(ozu::IServiceLocator* sl, const ozu::any_struct_t& settings,
                          qel::ValidationMessages& validationMessages, modes::Type mode);

}  // namespace qel::validators
