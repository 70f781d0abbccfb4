#pragma once
// vorn-starter: the program that the watchdog server runs as its child. It replaces itself with the
// service of its own installed tree, found beside its own executable, and hands on its arguments; so
// the server's child is the service itself, and the tree the starter came from decides which service
// runs. Called once, by main.

#include <filesystem>

namespace vorn_starter {

// The service of the tree that holds the starter at starter (a resolved path).
std::filesystem::path ServiceOfTree(const std::filesystem::path& starter);

// Executes the service with the given arguments after the program name; returns only on failure, with
// exit status 127 and the reason on standard error.
int RunStarter(int argc, char** argv);

}  // namespace vorn_starter
