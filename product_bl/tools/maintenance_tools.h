#pragma once

// The service's maintenance tools: free functions through which the product's own code reaches the
// platform's components (the kernel interceptor, the object scanner's settings, the agreements behind the
// cloud-network state event, the update target) and compares files; the installation's date files
// are read through qel_common/tools/date_files, which this header brings along.
// Each tool fetches what it needs from the locator for the one call and keeps no state; any thread may
// call them. Failed steps are traced at the error level.

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/platform_services/update_service_settings.h"
#include "qel_common/tools/date_files/date_files.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel::tools {

// Passes the maximum path size setting to the kernel interceptor.
result_t ChangeMaxPathSizeSetting(ozu::IServiceLocator* sl, uint32_t maxPathSize);

// Lets the object scanner report the other detections (adware, pornware, suspicious packed files), or
// not, and flushes its settings.
result_t ChangeOtherDetectionSettings(ozu::IServiceLocator* sl, bool enable);

// Publishes IxaStateChanged with the state and, for each acceptance fact of the two cloud-network
// statements, the statement id and whether it is accepted. 0 also when publishing fails; a failure to
// reach the publisher or the agreements manager, or to read the facts, is returned and nothing is
// published.
result_t PublishIxaStateChangedEvent(ozu::IServiceLocator* sl, ozu::ITracer* tracer,
                                     qel::types::Initiator::Type initiator, qel::types::IxaState::Type state,
                                     const ozu::optional_t<qel::UserInfo>& user);

// Appends ":OS=<environment id>:target=<target value>" to filter, then sets the filter's ":Lang=" segment
// to the product language. 0x80000042 for a package type without an environment id.
result_t GetTargetFilter(ozu::IServiceLocator* sl, ozu::types::string16_t& filter);

// The updater's environment id of a package type ("deb", "rpm"); empty for any other.
std::wstring GetEnvIdForPackageType(const ozu::types::string8_t& packageType);

// True when both paths can be examined and hold the same bytes.
bool FilesEqual(const ozu::types::string8_t& first, const ozu::types::string8_t& second);

}  // namespace qel::tools
