#pragma once

// Why the control tool could not reach the service. The service refuses a peer whose executable or
// mapped files a non-root user could replace, so a failed connection first looks for such a path in
// the tool itself and names it; otherwise the service is simply not reachable. Run's thread.

#include <iosfwd>
#include <string>

#include "ozu/rtl/object.h"
#include "ozu/rtl/result.h"

namespace qel::control {

// The deepest of the path and its parent directories, walking up to "/", that is not owned by root or
// is group- or other-writable or cannot be examined (links are not followed); the path itself when it
// is not absolute; empty when every component is sound.
std::string FirstInsecurePathComponent(const std::string& path);

// The first insecure component of the files mapped into this process when the permission check
// reports some, else of `executablePath`; empty when none was found.
std::string GetInvalidPermissionsPath(ozu::IServiceLocator* locator, const std::string& executablePath);

// Writes the line that explains a failed connection to `err` and returns the run's result:
// kInsecurePath naming the path a non-root user could change, or kCannotConnect naming the service.
result_t ExplainConnectionFailure(ozu::IServiceLocator* locator, const std::string& productTitle,
                                  std::ostream& err);

}  // namespace qel::control
