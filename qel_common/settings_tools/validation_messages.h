#pragma once

// The messages of a settings change or check, in the order they were found. Validators and the change
// application only append to it. A plain value; one thread at a time.

#include "localization/tr_message.h"
#include "ozu/containers/vector.h"

namespace qel {

using ValidationMessages = ozu::types::vector_t<TrMessage>;

}  // namespace qel
