#pragma once

// Names of the service's trace files, "<name>.<pid>.<anything>.log", and the clean-up that keeps a
// series to its newest files. Stateless; any thread may call these.

#include <string>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace qel::tools {

// "<name>.<pid>." for the calling process: the prefix of its trace files.
std::string MakeProcessUniqueName(const std::string& name);

// Removes files of the series `name` in `folder` until at most `maxFiles` are left: first those
// dated in the future (a clock set back would otherwise keep them for ever), then the oldest, by their
// modification times to the nanosecond and, between equal times, by name. Files of every process
// count alike. The file named `inUse` (a file name in `folder`), the one being written, counts but is
// never removed. 1 when nothing had to go, 0 when files were removed, otherwise the result of the
// failure that stopped the clean-up (files removed until then stay removed).
result_t RemoveOldTraceFiles(const ozu::types::string8_t& folder, const std::string& name, unsigned maxFiles,
                             const std::string& inUse = {});

}  // namespace qel::tools
