#pragma once

// How a settings check treats the parts that depend on the caller: bit flags that a policy check
// passes on to every section, and the result that asks the user to accept settings explicitly.

#include <cstdint>

#include "ozu/rtl/result.h"
#include "qel_common/types/result_codes.h"

namespace qel::validators {

namespace modes {
enum Type : uint32_t {
    Default = 0,
    // Application control rules that name an unknown category are reported, not refused.
    AllowUnknownCategories = 1,
    // The client certificate of the detection and response agent is not looked up.
    SkipClientCertificate = 2,
};
}  // namespace modes

// Application control settings that put the allow-list mode into force: acceptable, but only once
// the user has confirmed them.
using qel::sExplicitAcceptRequired;

}  // namespace qel::validators
