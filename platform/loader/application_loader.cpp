/*
 * Runs an application once inside a set of root services built for that run. Run turns the trace
 * settings into tracer options, has the root made by the factory given to the constructor, and
 * registers the exception filter in it if asked to. It then lends the application two helpers, one
 * that starts and stops the service manager and one that traces state reports. Once the root
 * exists, a failed result skips the remaining steps but still reaches the teardown at the end.
 */
#include "platform/loader/application_loader.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "ozu/text/convert.h"
#include "platform/loader/exception_filter.h"
#include "platform/root_locator/root_locator.h"
#include "platform/service_manager/service_manager.h"

namespace platform {
namespace {

using namespace app_core::loader;

// The state arrives as a plain number, so values outside the enumeration are possible and get a
// name too.
const char* StateName(uint32_t state) {
    switch (state) {
        case IApplicationStateReporter::Starting:
            return "Starting";
        case IApplicationStateReporter::Running:
            return "Running";
        case IApplicationStateReporter::Stopping:
            return "Stopping";
        case IApplicationStateReporter::Stopped:
            return "Stopped";
        default:
            return "Unknown";
    }
}

// Nobody supervises our processes through the loader, so a report only goes to the trace.
class StateReporter : public ozu::object::Ifaces<IApplicationStateReporter> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // A root without a tracer does not stop the reporter from being created.
    explicit StateReporter(ozu::IServiceLocator* root) { (void)ozu::GetInterface(root, m_tracer.Ref()); }

    result_t StateChanged(uint32_t state, uint32_t waitHint, uint32_t controlCode, result_t result) override {
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                  "Application state " << StateName(state) << ", wait hint " << waitHint << " ms, control "
                                       << controlCode << ", " << ozu::detail::ResultFormatter{result});
        return ozu::sOk;
    }

private:
    ozu::objptr_t<ozu::ITracer> m_tracer;
};

// Lends the application the root and at most one service manager at a time. Whether the optional
// holds a value is the whole record of a started manager, and no lock guards it, so start and stop
// must not overlap.
class InfrastructureLoader : public ozu::object::Ifaces<IApplicationInfrastructureLoader> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // REQUIRES: root is the platform's RootLocator.
    explicit InfrastructureLoader(ozu::IServiceLocator* root) : m_root(root) {
        (void)ozu::GetInterface(root, m_tracer.Ref());
    }

    result_t GetRootServiceLocator(ozu::IServiceLocator** out) override {
        if (out == nullptr) {
            return ozu::eInvalidArgument;
        }
        *out = ozu::objptr_t<ozu::IServiceLocator>(m_root).Detach();
        return ozu::sOk;
    }

    result_t StartServiceManager(const ServiceManagerParameters& parameters) override {
        if (m_serviceManager) {
            return ozu::eAlreadyExists;
        }
        // The manager is built in place and then started. If the start fails it is removed again,
        // so that a later call can try anew instead of getting eAlreadyExists.
        m_serviceManager.emplace();
        const result_t result =
            m_serviceManager->Start(parameters, *static_cast<RootLocator*>(m_root.get()), m_tracer.get());
        if (OZU_FAILED(result)) {
            m_serviceManager.reset();
        }
        return result;
    }

    result_t StopServiceManager() override {
        if (!m_serviceManager) {
            return ozu::eNotFound;
        }
        // The manager is dropped even when Stop fails. The failure is returned once, and a second
        // call gets eNotFound.
        const result_t result = m_serviceManager->Stop();
        m_serviceManager.reset();
        return result;
    }

private:
    ozu::objptr_t<ozu::IServiceLocator> m_root;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    std::optional<ServiceManager> m_serviceManager;
};

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// The tracer's file: <folder>/<base name><date_time>.log, the folder made when it is missing.
result_t MakeTracerOptions(const RunSettings& settings, TracerOptions& tracer) {
    // Absent trace settings count as disabled ones; the path stays unset and no folder is made.
    if (!settings.trace || !settings.trace->enabled) {
        tracer.level = ozu::eTraceNone;
        return ozu::sOk;
    }
    const TraceSettings& trace = *settings.trace;
    tracer.level = trace.level;
    const std::filesystem::path folder = Narrow(trace.folder);
    std::error_code error;
    // A folder that already exists is no error here; one that cannot be made ends Run before any
    // root service is built.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return ozu::ResultFromErrno(error.value());
    }
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Local time down to the second, 15 characters of the 32. It follows the base name directly,
    // so a separator has to be part of the base name.
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    tracer.path = folder / (Narrow(trace.fileBaseName) + stamp + ".log");
    return ozu::sOk;
}

// Makes a T and hands it out as its interface I; out is left alone when the creation fails.
template <class T, class I>
result_t Create(ozu::IServiceLocator* root, ozu::objptr_t<I>& out) {
    ozu::objptr_t<T> object;
    const result_t result = ozu::CreateInstance(root, object.Ref());
    if (OZU_SUCCEEDED(result)) {
        out = object;
    }
    return result;
}

}  // namespace

result_t ApplicationLoader::Run(const RunSettings& settings, uint32_t runOptions,
                                const DumpSettings& /*dumps*/, const char16_t* /*arguments*/,
                                IApplicationController* application) {
    if (application == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        RootServicesOptions options;
        result_t result = MakeTracerOptions(settings, options.tracer);
        if (OZU_FAILED(result)) {
            return result;
        }
        ozu::objptr_t<ozu::IServiceLocator> root;
        result = m_createRoot(options, root.Ref());
        if (OZU_FAILED(result)) {
            return result;
        }
        // The cast rests on the constructor's requirement that the factory's locator is a
        // RootLocator. InfrastructureLoader relies on the same when it starts the service manager.
        auto& table = *static_cast<RootLocator*>(root.get());
        // Without this option, result still holds the success of the root's creation, so the steps
        // below go on. From here failures are carried in result and not returned at once, because
        // the table has to be cleared on the way out.
        if ((runOptions & kRunOptionCrashHandling) != 0) {
            // Crash dumps are left to the kernel's core dumps; the filter gives the application its
            // last word before the default action.
            ozu::objptr_t<app_core::IExceptionFilter> filter;
            result = CreateExceptionFilter(filter.Ref());
            if (OZU_SUCCEEDED(result)) {
                result = table.Register(filter);
            }
        }
        ozu::objptr_t<IApplicationInfrastructureLoader> infrastructure;
        ozu::objptr_t<IApplicationStateReporter> reporter;
        if (OZU_SUCCEEDED(result)) {
            result = Create<InfrastructureLoader>(root.get(), infrastructure);
        }
        if (OZU_SUCCEEDED(result)) {
            result = Create<StateReporter>(root.get(), reporter);
        }
        if (OZU_SUCCEEDED(result)) {
            // This result is the one that Run returns. That of the stop after it is dropped, as it
            // is eNotFound whenever the application has stopped the manager itself or never
            // started one.
            result = application->Run(infrastructure.get(), reporter.get());
            // An application that forgot its service manager still gets its databases saved.
            (void)infrastructure->StopServiceManager();
        }
        // The helpers hold references to the root and the tracer, so they are let go before the
        // table is emptied. The local root pointer keeps the table itself alive through Clear.
        infrastructure.reset();
        reporter.reset();
        table.Clear();
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform
