#pragma once

// Containers and images are scanned through their file systems, mounted below the container scan
// directory: <ContainerScanDirectory><session id>/<container id>/<path inside the container>. These are
// the tools around that layout: the identity of a container as events and object names carry it, the
// parsing of a scanned object's path, and the clean-up of what an earlier run left mounted there.
// Stateless; any thread may call them.

#include <array>
#include <cstddef>
#include <string_view>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/events/event.h"
#include "qel_common/tools/path_info/path_info.h"
#include "qel_common/tools/product_paths/product_paths.h"

namespace qel::tools {

// "<data directory>private/scan-containers/", with its final "/".
inline constexpr std::string_view ContainerScanDirectory(install::kScanContainersDirectory.c_str(),
                                                         install::kScanContainersDirectory.size());

// A container or an image, as the container monitor of the platform names it. A plain value.
struct ContainerObjectId {
    ozu::types::string8_t id;
    ozu::types::string8_t name;  // may be empty
    ozu::types::string8_t type;
    bool isImage = false;

    // Adds ContainerId, ContainerName (when there is a name) and ContainerType, or the Image fields of an
    // image, in this order; the result of the last one.
    result_t AddToEvent(Event& event) const;
    // "[container:<label>]" or "[image:<label>]": the name, or the first 12 characters of the id.
    ozu::types::string8_t ToString() const;
    // Puts ToString() and a blank in front of text and returns a copy of the result.
    ozu::types::string8_t PrependTo(ozu::types::string8_t& text) const;
};

// The name of an object of the container as events show it: container.ToString(), a blank, then path.
ozu::types::string8_t MakeContainerObjectName(const ContainerObjectId& container,
                                              const ozu::types::string8_t& path);

// Takes a path that contains the scan directory apart: on success path becomes the absolute path inside
// the container (empty when the path ends at the container's directory) and containerId the container's
// id. 0x8000004B, traced, with both unchanged for a path that is not below the scan directory or is the
// scan directory itself. A null tracer traces nothing.
result_t ParseContainerScanPath(ozu::ITracer* tracer, NativePath& path, ozu::types::string8_t& containerId);

// Unmounts and removes the container directories that an earlier run left below the scan directory, and
// the session directories that this empties. Nothing is entered or unmounted through a symbolic link, and
// a container directory is removed only when nothing is mounted at or below it any more, without crossing
// into another file system. Single entries that cannot be cleaned are traced and left; an error that ends
// the walk is traced and returned. 0 when there is no scan directory.
result_t CleanupContainersScanDirectory(ozu::ITracer* tracer);
// The same over another directory, given with its final "/".
result_t CleanupContainersScanDirectory(ozu::ITracer* tracer, const NativePath& directory);

}  // namespace qel::tools
