#pragma once
// The service process from main to exit: one ordered list of start-up steps (file mask, syslog, root
// check, pid lock, ready marker, signals, command line, application settings, start-up configuration,
// locale, connection mark, application loader), then the product controller run by the loader, then
// the teardown in reverse. A failing step says why on standard error and in syslog. Called once, by main's
// thread.

#include "product_bl/service_host/service_paths.h"

namespace qel {

// The process exit code: 0 after a clean stop, 1 when the service could not start or failed.
int RunService(int argc, char** argv, const ServicePaths& paths = {});

}  // namespace qel
