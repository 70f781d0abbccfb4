#pragma once
// Whether a process may be trusted as a control client: no file mapped into it, and no directory
// above such a file, may be replaceable by anybody but root.
//
// Free functions without shared state; any thread may call them. Needs the platform's /proc
// parser from the locator.

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"

#include <sys/types.h>
#include <string>

namespace qel::process_manager {

// 0 when every mapped file passes; 0x80000066 with the offending paths, sorted, unique and joined
// by ";", in `offending` (replaced) when one fails, and also, with `offending` untouched, when no
// mapped file could be examined at all; the lookup's or the parser's failure otherwise.
result_t CheckProcessPermissionsByPid(ozu::IServiceLocator* locator, pid_t pid, std::string& offending);

// Resolves ".", ".." and repeated "/" of a path without looking at the file system.
void NormalizePath(std::string& path);

}  // namespace qel::process_manager
