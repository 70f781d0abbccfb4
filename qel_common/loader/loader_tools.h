#pragma once
// Start-up of a program over the application loader, shared by the service and the control tool:
// the trace folder for the calling user, loading the loader library, and the records handed to the
// loader's run. Called by main on its own thread before the loader runs.

#include <cstdint>
#include <string>

#include "install/install_paths.h"
#include "ozu/rtl/object.h"
#include "qel_common/loader/app_core_loader.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/settings/app_settings.h"

namespace qel::loader {

// Where the programs find the loader library and the platform's modules.
inline constexpr auto kLibraryDirectory = install::Join(install::kLibDir, "/");
inline constexpr char kLoaderLibraryName[] = "app_core_legacy";
inline constexpr auto kDataDirectory = install::Join(install::kDataDir, "/");

// Reads vorn.ini into data when it can be read (an unreadable file leaves the defaults and is not
// reported); then, unless the process runs as root and the settings' trace folder is writable, points
// the trace folder at "<user trace folder>/<uid>". Creates nothing.
void SelectTraceFolder(settings::AppSettings& settings, StartupData& data,
                       const char* iniPath = install::kProductIni);

// Opens <libraryDirectory>lib<name>.so by its full path, its functions bound as they are first called
// and the library kept mapped until the process ends, storing the handle in library at once (the
// caller dlcloses it, also after a later failure), and creates the loader through its
// ozuGetObjectFactory. 0x80010100 when the library or its entry cannot be had; the factory's own
// result when it fails.
result_t LoadApplicationLoader(void*& library, app_core::loader::IApplicationLoader** loader,
                               const char* libraryDirectory = kLibraryDirectory,
                               const char* name = kLoaderLibraryName);

void SetDefaultRunOptions(std::uint32_t& runOptions);

// The tracer's level for a trace level of the application settings.
std::uint32_t TraceLevelOf(types::TraceLevel::Type level);

// The dump file pattern "<exe>_<version>_%d_%p.dmp" and the dump folder: common/dumps/ of the data
// directory for root when it is writable, else common/dumps-user/<uid>, created here. Throws
// std::runtime_error "cannot read /proc/self/exe" when the executable cannot be named.
result_t MakeDumpSettings(app_core::loader::DumpSettings& dumps, const StartupData& data,
                          const char* dataDirectory = kDataDirectory);

}  // namespace qel::loader

namespace qel::control {

// The run settings with the framework services module and the trace line head; no trace settings.
struct LoaderRunSettings : app_core::loader::RunSettings {
    LoaderRunSettings();
};

}  // namespace qel::control

namespace qel::loader {

// New run settings whose trace settings follow the application settings: the level of its trace level, files
// named
// "<application>.<pid>." in its folder, its size and count limits.
void InitTracer(control::LoaderRunSettings& settings, const settings::AppSettings& appSettings,
                const std::string& application);

}  // namespace qel::loader
