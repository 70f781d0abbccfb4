#include "control/app/control_main.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "control/app/exit_code.h"
#include "control/app/quv4fs_control.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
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

// A user's trace folder lies in a folder in which every user may make one, so a folder that another
// user made in the user's name could lead the trace files anywhere: only a folder of the user's own,
// which no one else may change, is used.
bool IsOwnFolder(const std::string& folder) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A user's trace folder sits below one that root makes, so the trace is the only thing a missing
// folder may cost: when it cannot be made or written to, the run goes on without a trace file and
// says so in one line.
void KeepTraceFolderOrTraceNothing(settings::AppSettings& settings, std::ostream& err) {
    if (loader::TraceLevelOf(settings.traceLevel) == ozu::eTraceNone) {
        return;
    }
    const std::string folder = ozu::text::Utf16ToUtf8<std::string>(settings.traceFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && ::access(folder.c_str(), W_OK | X_OK) != 0) {
        error.assign(errno, std::generic_category());
    }
    if (!error && !tools::IsRunningAsRoot() && !IsOwnFolder(folder)) {
        error = std::make_error_code(std::errc::permission_denied);
    }
    if (!error) {
        return;
    }
    settings.traceLevel = types::TraceLevel::None;
    err << "Cannot use the trace folder '" << tools::EscapeControlCharacters(folder)
        << "': " << error.message() << "; running without a trace file\n"
        << std::flush;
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
    // The tool's texts depend on the character set and on the system's messages only: loading the
    // other categories would cost a file each and change nothing it prints.
    if (OZU_SUCCEEDED(tools::SetProcessLocale(locale.c_str(), {LC_CTYPE, LC_MESSAGES}))) {
        startupData.locale = locale.c_str();
        startupData.localeSet = true;
    }
    if (std::getenv("QEL_ENABLE_ALL_COMPONENTS_LOGGING") != nullptr) {
        appSettings.traceLevel = types::TraceLevel::Detailed;
    }
    KeepTraceFolderOrTraceNothing(appSettings, std::cerr);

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
