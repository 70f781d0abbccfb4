#pragma once

// The check of a policy bundle: each of its sections through the settings check, in a fixed order
// that stops at the first refused section, then the proxy it sets and its two exclusion lists.
// Stateless; any thread may check, each with its own list. REQUIRES: what ValidateSettings requires.

#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/policy_settings.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/settings_validator/sections/validation_modes.h"

namespace qel::validators {

// Negative when a section, the proxy or the exclusions are refused; otherwise the result of the
// exclusion check (0). Exceptions of the section wrapping pass on to the caller.
result_t ValidatePolicySettings(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                const qel::settings::QelPolicySettings& settings,
                                qel::ValidationMessages& msgs, modes::Type bitFlags);

// The address of the proxy the bundle sets, "http://[user[:password]@]host:port", or the empty text
// when it sets none. It holds the password: hand it to ValidateProxy only, which masks it.
ozu::types::string16_t PolicyProxyAddress(const qel::settings::QelPolicySettings& settings);

}  // namespace qel::validators
