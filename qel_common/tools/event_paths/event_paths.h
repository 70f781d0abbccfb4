#pragma once

// The paths of the anti-malware engine's objects as events show them: a path seen through another
// process's root directory, a path into an archive cut back to the file on disk, a path joined to its
// base, and the container record with its preset texts. Byte by byte and case-sensitive; nothing here
// touches the file system. Stateless; any thread.

#include "ozu/strings/string.h"
#include "qel_common/container_tools/container_tools.h"

namespace qel::tools {

// For "/proc/<digits>/root/<rest>" (the digits may be none): true with out set to "/<rest>"; false with
// out untouched for any other path.
bool StripProcRootPrefix(const ozu::types::string8_t& path, ozu::types::string8_t& out);

// An absolute path up to the first occurrence of marker, or whole when it has none; any other path whole.
ozu::types::string8_t CutAtMarker(const ozu::types::string8_t& path, const char* marker);

// base and relative joined by one "/": none is added after an empty base or one that ends in "/", and an
// empty relative path gives base. relative may be a part of base.
ozu::types::string8_t AppendPath(const ozu::types::string8_t& base, const ozu::types::string8_t& relative);

// The container record before the container monitor fills it: id and name "Unknown", no type, not an
// image.
ContainerObjectId UnknownContainerObjectId();

}  // namespace qel::tools
