#pragma once

// The one-off scans that callers order through the scan factories of the platform, the scan task
// object the factories hand out, and the safe-scan mode. Implementations must accept calls from any
// thread; a task object may be used from several at once.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_cred.h"

namespace qel {

// One scan task as its factory made it: the task lives as long as the caller holds it. Its events
// subscription delivers the events of this task alone (its state changes to Stopped and what it
// detected), each restricted as the task's creator may see them.
class IQelTask : public ozu::IObject {
public:
    // No other id is fixed for this interface; this one is the system's own.
    OZU_DECLARE_IID(0x3C5D72A9);

    virtual result_t GetEventsSubscription(IRemoteEventsSubscription** subscription) = 0;
    // Each returns once the change of state is under way; the state events follow.
    virtual result_t Start() = 0;
    virtual result_t Stop() = 0;
    // The counters of the task's run in a qel::ScanTaskStatistic holder.
    virtual result_t GetStatistics(ozu::any_struct_t& statistics) = 0;

protected:
    ~IQelTask() = default;
};

// One-off scans of files and folders. The credential decides whom the task acts for: a caller without
// the administrator's role has the task read and remove only what that user could.
class IQelScanFileFactory : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xE73704F3);

    // A task that scans paths with settings (an empty holder: the defaults of a file scan); a given
    // action replaces the settings' first action. eScanTaskLimitReached while as many one-off scans
    // exist as the application settings allow.
    virtual result_t CreateScanFile(const ozu::any_struct_t& settings,
                                    const ozu::types::vector_t<NativePath>& paths,
                                    const ozu::optional_t<types::Action::Type>& action, IQelTask** task,
                                    const ozu::optional_t<UserCred>& cred) = 0;

protected:
    ~IQelScanFileFactory() = default;
};

// One-off scans of a container or an image ("name" or "image[:tag]").
class IQelScanContainerFactory : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x273F21B5);

    virtual result_t CreateScanContainerTask(const ozu::types::string8_t& container, IQelTask** task,
                                             const ozu::optional_t<UserCred>& cred) = 0;

protected:
    ~IQelScanContainerFactory() = default;
};

// While the safe-scan mode is on, scans report what they detect and change nothing.
class IQelSafeScanControl : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x78F353FB);

    virtual result_t GetSafeScanMode(bool& enabled) const = 0;
    virtual result_t SetSafeScanMode(bool enabled) = 0;

protected:
    ~IQelSafeScanControl() = default;
};

}  // namespace qel
