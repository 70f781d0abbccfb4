#include "qel_common/loader/loader_tools.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/product_paths/process_identity.h"
#include "qel_common/tools/trace_files/trace_files.h"

namespace qel::loader {
namespace {

constexpr auto kUserTraceFolder = install::Join(install::kUserLogDir, "/");

// Functions are bound when first called, so that a program pays only for those it calls (the library
// is linked with every symbol defined, so none can be missing). The library stays mapped until the
// process ends: the framework builds its type information once and keeps it for the life of the
// process, the leak check at exit still finds what the library's statics hold, and a program that
// ends does not unmap it page by page first.
constexpr int kLoaderOpenFlags = RTLD_LAZY | RTLD_NODELETE;
constexpr std::uint32_t kMaxDumpCount = 10;
constexpr std::uint64_t kMebibyte = 1048576;

std::string ModulePath(const char* directory, const char* name) {
    return std::string(directory) + "lib" + name + ".so";
}

bool IsWritableForRoot(const std::string& folder) {
    return tools::IsRunningAsRoot() && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::uint32_t TraceLevelOf(types::TraceLevel::Type level) {
    switch (level) {
        case types::TraceLevel::NotDetailed:
            return ozu::eTraceError;
        case types::TraceLevel::Detailed:
            return ozu::eTraceDebug;
        case types::TraceLevel::MediumDetailed:
            return ozu::eTraceInfo;
        default:
            return ozu::eTraceNone;
    }
}

void SelectTraceFolder(settings::AppSettings& settings, StartupData& data, const char* iniPath) {
    (void)ReadStartupIni(iniPath, data);
    const auto folder = ozu::text::Utf16ToUtf8<std::string>(settings.traceFolder);
    if (!IsWritableForRoot(folder)) {
        const std::string userFolder = kUserTraceFolder.c_str() + std::to_string(::getuid());
        settings.traceFolder = ozu::text::NativeToUtf16(userFolder);
    }
}

result_t LoadApplicationLoader(void*& library, app_core::loader::IApplicationLoader** loader,
                               const char* libraryDirectory, const char* name) {
    library = ::dlopen(ModulePath(libraryDirectory, name).c_str(), kLoaderOpenFlags);
    if (library == nullptr) {
        return ozu::ePlatformError;
    }
    const auto entry = reinterpret_cast<OzuGetObjectFactoryFunction>(::dlsym(library, "ozuGetObjectFactory"));
    if (entry == nullptr) {
        return ozu::ePlatformError;
    }
    ozu::objptr_t<ozu::IObjectFactory> factory;
    const result_t result = entry(nullptr, app_core::loader::kApplicationLoaderClassId, factory.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    if (!factory) {
        return ozu::eUnexpected;
    }
    return factory->CreateInstance(nullptr, ozu::IidOf<app_core::loader::IApplicationLoader>(),
                                   reinterpret_cast<void**>(loader));
}

void SetDefaultRunOptions(std::uint32_t& runOptions) {
    runOptions = app_core::loader::kRunOptionCrashHandling;
}

result_t MakeDumpSettings(app_core::loader::DumpSettings& dumps, const StartupData& data,
                          const char* dataDirectory) {
    const std::string executable = std::filesystem::path(tools::GetExecutablePath().c_str()).filename();
    dumps.fileNamePattern = (executable + "_" + data.version.c_str() + "_%d_%p.dmp").c_str();
    const std::string rootFolder = std::string(dataDirectory) + install::kDumpsDirectoryEntry;
    if (IsWritableForRoot(rootFolder)) {
        dumps.directory = rootFolder.c_str();
    } else {
        const std::string userFolder =
            std::string(dataDirectory) + install::kUserDumpsDirectoryEntry + std::to_string(::getuid());
        std::error_code ignored;  // a folder that cannot be made only costs the dumps
        std::filesystem::create_directories(userFolder, ignored);
        dumps.directory = userFolder.c_str();
    }
    dumps.maxDumpCount = kMaxDumpCount;
    dumps.dumpType = 0;
    dumps.flags = 0;
    return ozu::sOk;
}

void InitTracer(control::LoaderRunSettings& settings, const settings::AppSettings& appSettings,
                const std::string& application) {
    settings = control::LoaderRunSettings();
    app_core::loader::TraceSettings trace;
    trace.level = TraceLevelOf(appSettings.traceLevel);
    trace.enabled = trace.level != 0;
    trace.fileBaseName = ozu::text::NativeToUtf16(tools::MakeProcessUniqueName(application));
    trace.folder = appSettings.traceFolder;
    trace.maxFileSize = appSettings.traceMaxFileSize * kMebibyte;
    trace.maxFileCount = appSettings.traceMaxFileCount;
    settings.trace = std::move(trace);
}

}  // namespace qel::loader

namespace qel::control {

LoaderRunSettings::LoaderRunSettings() {
    static const std::string servicesModule =
        loader::ModulePath(loader::kLibraryDirectory, "benchware_services");
    servicesModulePath = servicesModule.c_str();
    tracePrefixFormat = "%Y.%m.%d %X\t%I\t%p\t";
}

}  // namespace qel::control
