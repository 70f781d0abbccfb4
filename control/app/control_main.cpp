#include "control/app/control_main.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "control/app/exit_code.h"
#include "control/app/quv4fs_control.h"
#include "localization/tr_format.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/tools/product_paths/process_identity.h"

namespace qel::control {

namespace {

constexpr char kApplicationName[] = "vorn-control";
constexpr char kDefaultLocale[] = "en_US.UTF-8";
constexpr int kLoaderFailureExit = 1;

// LANG wins unless it is exactly "C"; an empty configured locale falls back to English.
std::string ChooseLocale(const loader::StartupData& data) {
    const char* lang = std::getenv("LANG");
    if (lang != nullptr && std::strcmp(lang, "C") != 0) {
        return lang;
    }
    return data.locale.empty() ? std::string(kDefaultLocale) : std::string(data.locale.c_str());
}

// The loader library for the length of main.
struct LoadedLibrary {
    ~LoadedLibrary() {
        if (handle != nullptr) {
            ::dlclose(handle);
        }
    }
    void* handle = nullptr;
};

int RunWithLoader(int argc, char** argv) {
    ::umask(077);
    loader::StartupData startupData;
    settings::AppSettings appSettings;
    loader::SelectTraceFolder(appSettings, startupData);

    const std::string locale = ChooseLocale(startupData);
    if (OZU_SUCCEEDED(tools::SetProcessLocale(locale.c_str()))) {
        startupData.locale = locale.c_str();
        startupData.localeSet = true;
    }
    if (std::getenv("QEL_ENABLE_ALL_COMPONENTS_LOGGING") != nullptr) {
        appSettings.traceLevel = types::TraceLevel::Detailed;
    }

    LoadedLibrary library;
    ozu::objptr_t<app_core::loader::IApplicationLoader> applicationLoader;
    const result_t loaded = loader::LoadApplicationLoader(library.handle, applicationLoader.Ref());
    if (OZU_FAILED(loaded) || !applicationLoader) {
        WriteUnknownErrorLine(loaded, std::cerr);
        return kLoaderFailureExit;
    }

    app_core::loader::DumpSettings dumps;
    loader::MakeDumpSettings(dumps, startupData);
    std::uint32_t runOptions = 0;
    loader::SetDefaultRunOptions(runOptions);
    LoaderRunSettings runSettings;
    loader::InitTracer(runSettings, appSettings, kApplicationName);

    const ozu::objptr_t<Quv4FsControl> application(new Quv4FsControl(startupData, argc - 1, argv + 1));
    const result_t result =
        applicationLoader->Run(runSettings, runOptions, dumps, nullptr, application.get());
    return ExitCodeFromResult(result, std::cerr);
}

}  // namespace

int RunControlTool(int argc, char** argv) {
    try {
        return RunWithLoader(argc, argv);
    } catch (...) {
        // Only the start-up records can throw here (an unreadable /proc/self/exe, no memory).
        return ExitCodeFromResult(ozu::eFail, std::cerr);
    }
}

}  // namespace qel::control
