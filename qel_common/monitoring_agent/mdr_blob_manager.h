#pragma once

// The blob manager of the monitoring agent: installs the agent's blob (its configuration and licence,
// opaque to the service) and removes it, each change announced with an event that names who asked for
// it. Found through the service locator; implementations accept calls from any thread and report
// failures through result codes only.

#include "ozu/containers/range.h"
#include "ozu/rtl/object.h"
#include "qel_common/types/initiator_info.h"

namespace qel {

class IMdrBlobManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x088605E3);

    // Replaces the installed blob by these bytes and publishes MDRBlobLoaded with the initiator; 0, or
    // eInvalidArgument for an empty blob (nothing changes).
    virtual result_t InstallBlob(const ozu::types::const_blob_range_t& blob,
                                 const InitiatorInfo& initiator) = 0;
    // Removes the installed blob and publishes MDRBlobRemoved with the initiator; sFalse, with no event,
    // when none is installed.
    virtual result_t UninstallBlob(const InitiatorInfo& initiator) = 0;

protected:
    ~IMdrBlobManager() = default;
};

}  // namespace qel
