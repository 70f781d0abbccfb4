#pragma once

// The whole of vorn-control's main: locale and start-up configuration, the application loader, one run
// of the application and the exit code. Called once, on the main thread.

namespace qel::control {

// The process exit code, 0 to 164.
int RunControlTool(int argc, char** argv);

}  // namespace qel::control
