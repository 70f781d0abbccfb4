#pragma once
// The contract between a program and the application loader library it loads with dlopen: the
// loader and its run records, the application that the loader runs, the infrastructure that the
// loader lends to it (root locator and service manager), the state reporter and the crash-handling
// hooks. The program owns every record it passes; the loader only reads them during the call.
// Which thread calls what is stated at each interface.

#include <cstdint>
#include <optional>
#include <vector>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace app_core::loader {

// The class id under which the library's ozuGetObjectFactory gives the factory of the loader.
inline constexpr std::uint32_t kApplicationLoaderClassId = 0x79470E9C;

// The run options word: the loader installs its crash handling (the signal handlers that feed
// app_core::IExceptionFilter) before it runs the application.
inline constexpr std::uint32_t kRunOptionCrashHandling = 0x1;

// The loader's tracer: lines up to `level` go to a file named fileBaseName + a time stamp + ".log"
// in `folder`, which the loader creates when it is missing.
struct TraceSettings {
    std::uint32_t level = 0;
    bool enabled = false;
    ozu::types::string16_t fileBaseName;
    ozu::types::string16_t folder;
    std::uint64_t maxFileSize = 0;  // bytes
    std::uint32_t maxFileCount = 0;
};

struct RunSettings {
    ozu::types::string8_t servicesModulePath;  // the framework services module
    ozu::types::string8_t
        tracePrefixFormat;               // the head of every trace line, as strftime and the loader's %I %p
    std::optional<TraceSettings> trace;  // none: the loader traces nothing
};

// Where the crash handling writes its dumps.
struct DumpSettings {
    ozu::types::string8_t fileNamePattern;  // "%d" and "%p" are left for the loader
    ozu::types::string8_t directory;
    std::uint32_t maxDumpCount = 0;
    std::uint32_t dumpType = 0;
    std::uint32_t flags = 0;
};

// The service manager's flags word: create the components of the manifest but do not start them.
inline constexpr std::uint32_t kServiceManagerDoNotStart = 0x2;

struct ServiceManagerParameters {
    std::vector<ozu::types::string16_t> modulePaths;
    ozu::types::string16_t settingsDatabasePath;
    bool saveSettings = false;  // write the settings database back when the manager stops
    ozu::types::string16_t storageDatabasePath;
    bool saveData = false;
    ozu::types::string16_t manifestName;  // looked up in the modules' directory
    ozu::types::string16_t basesDirectory;
    ozu::types::string16_t cacheDirectory;
    std::uint32_t flags = 0;
    // The locator the components are made with, which must fall through to the root locator; each
    // component keeps its own reference. Null: the root locator itself.
    ozu::IServiceLocator* locator = nullptr;
};

// How far the application has come; the loader passes it on to whoever supervises the process.
class IApplicationStateReporter : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5B0E8A17);

    enum State : std::uint32_t { Starting = 0, Running = 1, Stopping = 2, Stopped = 3 };
    enum ControlCode : std::uint32_t { None = 0 };

    // waitHint: milliseconds until the next report.
    virtual result_t StateChanged(std::uint32_t state, std::uint32_t waitHint, std::uint32_t controlCode,
                                  result_t result) = 0;

protected:
    ~IApplicationStateReporter() = default;
};

// What the loader lends to the application during its Run; called on the application's threads.
class IApplicationInfrastructureLoader : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xC1D7436E);

    virtual result_t GetRootServiceLocator(ozu::IServiceLocator** out) = 0;
    // Starts the one service manager of the process: 0x80010105 when it runs already.
    virtual result_t StartServiceManager(const ServiceManagerParameters& parameters) = 0;
    // Stops it, saving the databases as its parameters said; 0x8000004C when none runs.
    virtual result_t StopServiceManager() = 0;

protected:
    ~IApplicationInfrastructureLoader() = default;
};

// The program's application, run by the loader on the thread that called IApplicationLoader::Run.
class IApplicationController : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x06509D9B);

    // Set-up before Run for applications that want one; 0x80000043 from those that do not.
    virtual result_t Initialize(IApplicationInfrastructureLoader* loader) = 0;
    // The whole life of the application; its result is the loader's result.
    virtual result_t Run(IApplicationInfrastructureLoader* loader, IApplicationStateReporter* reporter) = 0;
    // The supervisor asks the application to end; any thread.
    virtual result_t OnStopRequested() = 0;

protected:
    ~IApplicationController() = default;
};

// The loader: builds the root services from the run settings, runs the application once and tears
// the services down again.
class IApplicationLoader : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x8A2F6563);

    // arguments: reserved, null.
    virtual result_t Run(const RunSettings& settings, std::uint32_t runOptions, const DumpSettings& dumps,
                         const char16_t* arguments, IApplicationController* application) = 0;

protected:
    ~IApplicationLoader() = default;
};

}  // namespace app_core::loader

namespace app_core {

// A program's part in the crash handling: called from the signal handler, on the faulting thread.
class IExceptionHandler : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x218B605C);

    // 1 lets the crash handling go on (a dump, then the end of the process).
    virtual int HandleException(int signal) = 0;

protected:
    ~IExceptionHandler() = default;
};

// The crash handling's list of handlers, in the root locator while the loader runs.
class IExceptionFilter : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x3F61C2D4);

    // The filter keeps a reference until RemoveHandler. 0x80010105 when the pair is already there.
    virtual result_t AddHandler(int signal, IExceptionHandler* handler) = 0;
    virtual result_t RemoveHandler(int signal, IExceptionHandler* handler) = 0;

protected:
    ~IExceptionFilter() = default;
};

}  // namespace app_core

// The one entry of the loader library.
extern "C" {
using OzuGetObjectFactoryFunction = result_t (*)(ozu::IServiceLocator* locator, std::uint32_t classId,
                                                 ozu::IObjectFactory** out);
}
