#pragma once

// What the host blocker commands share: the service's host blocker, after the check that the product
// offers it at all. The command's thread.

#include "ozu/object/object.h"
#include "qel_common/protection/host_blocker.h"

namespace qel::remote_actions {

// Asks the task manager about the Encryption_Guard task: an answer of 0x80000042 throws
// UnsupportedProductFunctionException "Operation is not available in container environment", any other
// lets the command go on. Then the host blocker. Throws ozu::CheckResultFailedException with the code
// when the service gives no task manager ("Cannot get IQelTaskManager interface") or no host blocker
// ("Cannot get host_blocker::IHostBlockerState interface").
ozu::objptr_t<host_blocker::IHostBlockerState> AvailableHostBlocker(ozu::IServiceLocator* remote);

}  // namespace qel::remote_actions
