/*
 * Brings the service up through an ordered table of steps, waits for a stop signal and takes the
 * components down again. Run owns that path: it gets the root locator and tracer, hands
 * StartupSteps to a StepRunner, and leaves waiting, the stop notice and the clean result to its
 * end. The components find each other through m_locator, where steps register them by interface,
 * so a step can use just what an earlier one set up. Essential steps return their failure and end
 * the start; optional ones trace it, return sOk and leave an empty pointer that later code checks.
 */
#include "product_bl/service_host/product_controller.h"

#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "localization/translator.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/text/convert.h"
#include "product_bl/after_update_invoker/after_update_invoker.h"
#include "product_bl/bases_events_observer/bases_events_observer.h"
#include "product_bl/event_demultiplexer/event_demultiplexer.h"
#include "product_bl/event_storer/event_storer.h"
#include "product_bl/exclude_manager/excludemanager/exclude_manager.h"
#include "product_bl/exclude_manager/threat_action_decider/threat_action_decider.h"
#include "product_bl/ixa/discovery_events_observer.h"
#include "product_bl/ixa/ixa_events_observer.h"
#include "product_bl/ixa/ixa_lin_statistics_sender.h"
#include "product_bl/mdr_cas_task_creator/mdr_cas_task_creator.h"
#include "product_bl/rotate_file_channel/trace_channel_setup.h"
#include "product_bl/scan_events_observer/scan_events_observer.h"
#include "product_bl/service_host/quiet_time_pages.h"
#include "product_bl/service_host/stop_signals.h"
#include "product_bl/startup_logger_disabler/startup_logger_disabler.h"
#include "product_bl/syslog_output/syslog_output.h"
#include "product_bl/threats_manager/threats_subscriptions/threats_subscription.h"
#include "product_bl/tools/maintenance_tools.h"
#include "product_bl/traces_status_provider/traces_status_provider.h"
#include "product_bl/watchdog/watchdog_timer_object.h"
#include "qel_common/container_tools/container_tools.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/events/event_storer.h"
#include "qel_common/loader/loader_tools.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/resident_pages/resident_pages.h"
#include "qel_common/tools/resident_pages/work_activity.h"
#include "qel_common/types/task_types.h"

namespace qel {
namespace {

// The expressions that this component's failed-check lines name; administrators' tools look for them as
// they stand.
constexpr char kRegisterCheck[] = "m_locator->Register(iid, component)";
constexpr char kSubscribeStorerCheck[] = "eventDemultiplexer->SubscribeStorer(*eventStorer.Get())";
constexpr char kRemoteServerCheck[] = "server.Initialize(m_startupData.socketPath)";
constexpr char kReadyMarkerCheck[] = "open(readyMarker)";

using app_core::loader::IApplicationStateReporter;

// Goes with every state report this controller makes, from Starting in Run to the ones sent
// through ReportState.
constexpr std::uint32_t kWaitHint = 1000;  // ms

// The start-up is watched from the watchdog timer until its notice.
constexpr std::chrono::milliseconds kStartupScopePeriod{1000};
// 120000 ms is two minutes. EnterStartupScope hands both values to m_startupScope, and
// ReportSuccessfulStart stops that scope, so the steps between the two have to fit into this time.
constexpr std::chrono::milliseconds kStartupScopeLimit{120000};

// The signals with which the platform's crash handling consults the controller.
constexpr int kHandledSignals[] = {SIGSEGV, SIGUSR2};

// RegisterComponent puts one object under all identifiers of such a list, and UnregisterComponent
// walks the same list backwards. An interface added here is therefore both offered and withdrawn;
// one registered outside the list would stay in the locator after its object's release.
constexpr ozu::iid_t kEventDemultiplexerInterfaces[] = {
    ozu::IidOf<IEventsSubscription>(), ozu::IidOf<IRemoteEventsSubscription>(), ozu::IidOf<IEventPublisher>(),
    ozu::IidOf<INonRemoteEventPublisher>(), ozu::IidOf<IPublisherForStoredEvents>()};

constexpr ozu::iid_t kAppSettingsHandlerInterfaces[] = {
    ozu::IidOf<IAppSettingsHandler>(), ozu::IidOf<INetSettingsHandler>(),
    ozu::IidOf<IContainerSettingsHandler>(), ozu::IidOf<INonRemoteAppSettingsProvider>()};

constexpr ozu::iid_t kProductSettingsInterfaces[] = {ozu::IidOf<IProductSettings>()};

constexpr ozu::iid_t kTracesStatusProviderInterfaces[] = {ozu::IidOf<ITracesStatusProvider>()};

constexpr ozu::iid_t kExcludeManagerInterfaces[] = {ozu::IidOf<exclude::IFileMatch>(),
                                                    ozu::IidOf<exclude::IFileMatch2>(),
                                                    ozu::IidOf<exclude::IFileMatchRules>()};
// Matched to kExcludeManagerInterfaces by index, so both lists need the same order: a failure at
// index 1 is traced as "exclude::IFileMatch2". An identifier beyond the end of the names is traced
// by its hexadecimal number instead.
constexpr const char* kExcludeManagerInterfaceNames[] = {"exclude::IFileMatch", "exclude::IFileMatch2",
                                                         "exclude::IFileMatchRules"};

constexpr ozu::iid_t kThreatActionDeciderInterfaces[] = {ozu::IidOf<threats_disinfect::IAskTreatAction>()};
constexpr const char* kThreatActionDeciderInterfaceNames[] = {"threats_disinfect::IAskThreatAction"};

constexpr ozu::iid_t kEventStorerInterfaces[] = {
    ozu::IidOf<INonRemoteEventReceiver>(), ozu::IidOf<IEventStorer>(), ozu::IidOf<IEventsStorageSettings>()};

// Makes one object held for the run; an exception of its constructor is traced after failure and
// returned.
template <class T, class... Args>
result_t MakeHeld(ozu::ITracer* tracer, ozu::objptr_t<T>& held, const char* failure, Args&&... args) {
    // The assignment follows the constructor, so a throw leaves held as it was. Turning the
    // exception into a result here lets a start-up step return it like any other failure.
    try {
        held = ozu::objptr_t<T>(new ozu::Object<T, ozu::SimpleObjectFactory>(std::forward<Args>(args)...),
                                false);
    } catch (...) {
        return ozu::ManageException(tracer, failure);
    }
    return ozu::sOk;
}

// The service paths are plain char strings, while the service manager's start options take UTF-16.
ozu::types::string16_t Utf16(const char* text) {
    return ozu::text::NativeToUtf16(text);
}

// Syslog, standard output and the trace get the service's two milestones.
void Announce(ozu::ITracer* tracer, const char* text) {
    ::syslog(LOG_INFO, "%s", text);
    std::printf("%s\n", text);
    // Standard output is fully buffered when it is a pipe or a file. Without the flush a reader
    // waiting for "Running!" could see it only when the buffer fills or the process ends.
    std::fflush(stdout);
    OZU_TRACE(tracer, ozu::eTraceInfo, text);
}

// A line that must reach the administrator even when the service has no trace file: the trace, syslog
// and the service's standard error.
void Alert(ozu::ITracer* tracer, int priority, const std::string& text) {
    // LOG_ERR becomes a trace error and any other priority a trace warning.
    OZU_TRACE(tracer, priority == LOG_ERR ? ozu::eTraceError : ozu::eTraceWarning, text);
    ::syslog(priority, "%s", text.c_str());
    // The text is an argument and not the format, here as for syslog, so a percent sign in a path
    // or a message is printed as it stands.
    std::fprintf(stderr, "vorn: %s\n", text.c_str());
}

// An import that was not taken whole (a failure, or settings that do not validate) and the validation
// messages that explain it go where the administrator sees them, also without a trace.
void ReportSettingsImport(ozu::ITracer* tracer, const char* round, const std::string& path, result_t result,
                          const ValidationMessages& messages) {
    // sOk and sFalse count as taken; any other code does not, even one that is not a failure by
    // OZU_FAILED. With two messages, a taken import gives two trace warnings and one information
    // line, while one not taken gives two alerts at LOG_WARNING and then one at LOG_ERR with the
    // code.
    const bool taken = result == ozu::sOk || result == ozu::sFalse;
    for (const auto& message : messages) {
        const std::string text = "Settings import: " + tr(message);
        if (taken) {
            OZU_TRACE(tracer, ozu::eTraceWarning, text);
        } else {
            Alert(tracer, LOG_WARNING, text);
        }
    }
    if (!taken) {
        // "0x" with eight digits and the closing zero needs 11 bytes, so 16 are enough. The cast
        // to unsigned prints a negative code by its bits: -1 would show as 0xffffffff.
        char code[16] = {};
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
        Alert(tracer, LOG_ERR,
              std::string("The ") + round + " settings import from " + path + " failed: " + code);
    } else {
        OZU_TRACE(tracer, ozu::eTraceInfo,
                  "The " << round << " settings import from " << path << ": "
                         << ozu::detail::ResultFormatter{result});
    }
}

}  // namespace

// The order in which the service comes up; it goes down in reverse. A component joins by one row at
// its place: trace channel, the clean-up of the container scan directory and the other detections before
// any scan can run, watchdog timer, application settings handler, event demultiplexer, syslog output,
// event storer, exclude manager, localization and trace status, monitoring-agent task creator, settings
// exporter, threat action decider, threat subscriptions, the scan and bases events observers, the
// cloud-network observers and statistics sender, host blocker,
// after-update invoker; then ApplicationStarted, interrupted tasks, the task runs (stopped on the way
// down before anything they call goes), scheduler, initial settings import, remote server, ready marker,
// watchdog's start-up notice, "Running!", final settings import.
std::span<const Step<ProductController>> ProductController::StartupSteps() {
    using C = ProductController;
    // Static, because the returned span only points at the array. A row holds the name used in
    // traces, the start method and the release method, with nullptr where nothing is left to undo.
    // Use fixes many places: the event storer subscribes at the demultiplexer, the settings
    // exporter takes the application settings handler, the quiet-time pages copy the event
    // storer's pointer, and the final import relies on what the initial one loaded. A row moved
    // above one it depends on would work with an empty pointer.
    static const Step<C> steps[] = {
        {"trace channel", &C::CreateTraceChannel, &C::ReleaseTraceChannel},
        {"product service locator", &C::CreateServiceLocator, &C::ReleaseServiceLocator},
        {"start-up data provider", &C::RegisterStartupDataProvider, &C::UnregisterStartupDataProvider},
        {"service manager", &C::StartServiceManager, &C::StopServiceManager},
        {"exception handler", &C::RegisterExceptionHandler, &C::UnregisterExceptionHandler},
        {"watchdog timer", &C::CreateWatchdogTimer, &C::ReleaseWatchdogTimer},
        {"start-up scope", &C::EnterStartupScope, &C::EndStartupScope},
        {"containers scan directory", &C::CleanContainersScanDirectory, nullptr},
        {"other detections", &C::EnableOtherDetections, nullptr},
        {"application settings handler", &C::CreateAppSettingsHandler, &C::ReleaseAppSettingsHandler},
        {"event demultiplexer", &C::CreateEventDemultiplexer, &C::ReleaseEventDemultiplexer},
        {"syslog output", &C::CreateSyslogOutput, &C::ReleaseSyslogOutput},
        {"event storer", &C::CreateEventStorer, &C::ReleaseEventStorer},
        {"exclude manager", &C::CreateExcludeManager, &C::ReleaseExcludeManager},
        {"localization", &C::SetLocalization, nullptr},
        {"traces status provider", &C::RegisterTracesStatusProvider, &C::UnregisterTracesStatusProvider},
        {"startup logger disabler", &C::CreateStartupLoggerDisabler, &C::ReleaseStartupLoggerDisabler},
        {"monitoring-agent task creator", &C::CreateMdrCasTaskCreator, &C::Reset<&C::m_mdrCasTaskCreator>},
        {"settings exporter", &C::CreateSettingsExporter, &C::ReleaseSettingsExporter},
        {"threat action decider", &C::CreateThreatActionDecider, &C::ReleaseThreatActionDecider},
        {"threat subscriptions", &C::CreateThreatsSubscription, &C::ReleaseThreatsSubscription},
        {"scan events observer", &C::CreateScanEventsObserver, &C::ReleaseScanEventsObserver},
        {"bases events observer", &C::CreateBasesEventsObserver, &C::ReleaseBasesEventsObserver},
        {"cloud-network status observer", &C::CreateIxaEventsObserver, &C::Reset<&C::m_ixaEventsObserver>},
        {"segment discovery observer", &C::CreateDiscoveryEventsObserver,
         &C::Reset<&C::m_discoveryEventsObserver>},
        {"cloud-network statistics sender", &C::CreateIxaStatisticsSender,
         &C::Reset<&C::m_ixaStatisticsSender>},
        {"host blocker", &C::StartHostBlocker, &C::ReleaseHostBlocker},
        {"after-update invoker", &C::CreateAfterUpdateInvoker, &C::Reset<&C::m_afterUpdateInvoker>},
        {"application started", &C::PublishApplicationStarted, nullptr},
        {"interrupted tasks", &C::CheckInterruptedTasks, nullptr},
        {"task runs", &C::AcquireTaskRuns, &C::StopTaskRuns},
        {"scheduler", &C::StartScheduler, &C::StopScheduler},
        {"quiet-time pages", &C::CreateQuietTimePages, &C::ReleaseQuietTimePages},
        {"initial settings import", &C::ImportInitialSettings, nullptr},
        {"remote server", &C::StartRemoteServer, &C::StopRemoteServer},
        {"ready marker", &C::CreateReadyMarker, &C::RemoveReadyMarker},
        {"watchdog start-up notice", &C::ReportSuccessfulStart, nullptr},
        {"running", &C::AnnounceRunning, nullptr},
        {"final settings import", &C::ImportFinalSettings, nullptr},
        {"start-up pages", &C::ReleaseStartupPages, nullptr},
    };
    return steps;
}

// Stores its inputs and does nothing else; no component exists until Run goes through the steps.
ProductController::ProductController(const loader::StartupData& data, const ServicePaths& paths,
                                     const settings::AppSettings& settings)
    : m_startupData(data), m_paths(paths), m_startupSettings(settings) {}

ProductController::~ProductController() = default;

result_t ProductController::Initialize(app_core::loader::IApplicationInfrastructureLoader*) {
    // Starting goes through Run. This entry does nothing with the loader it is given and answers
    // so by its result.
    return ozu::eNotImplemented;
}

result_t ProductController::Run(app_core::loader::IApplicationInfrastructureLoader* loader,
                                app_core::loader::IApplicationStateReporter* reporter) {
    // Checked before anything else, since without a reporter there is nobody to tell of a state;
    // this is the one exit of Run that reports nothing.
    if (loader == nullptr || reporter == nullptr) {
        return ozu::eInvalidArgument;
    }
    m_loader = loader;
    m_reporter = reporter;
    // Taken before any step, so CheckInterruptedTasks can later give the task manager a time that
    // lies before anything this start set going.
    m_startTime = std::time(nullptr);
    // Called directly and not through ReportState, because here the answer counts: if the reporter
    // refuses Starting, no step runs, though Stopped is still reported below with that failure.
    result_t result = m_reporter->StateChanged(IApplicationStateReporter::Starting, kWaitHint,
                                               IApplicationStateReporter::None, ozu::sOk);
    if (OZU_SUCCEEDED(result)) {
        result = m_loader->GetRootServiceLocator(m_rootLocator.Ref());
    }
    if (OZU_SUCCEEDED(result)) {
        (void)ozu::GetInterface(m_rootLocator, m_tracer.Ref());
        // The runner gets the table and three callbacks: one for the step that failed, one before
        // a release, and one that tells whether a stop signal is pending. The first two only
        // report; the decision how to go on lies in the result of Start below.
        StepRunner<ProductController> steps(
            *this, StartupSteps(),
            [this](const Step<ProductController>& step, result_t failed) {
                OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                          "Start-up failed at " << step.name << ": " << ozu::detail::ResultFormatter{failed});
                ::syslog(LOG_ERR, "Start-up failed at %s: 0x%08x", step.name, static_cast<unsigned>(failed));
                // Syslog and standard error repeat the trace line because the trace may lead
                // nowhere: CreateTraceChannel lets the service go on without a channel.
                std::fprintf(stderr, "Start-up failed at %s: 0x%08x\n", step.name,
                             static_cast<unsigned>(failed));
            },
            [this](const Step<ProductController>& step) {
                OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Releasing " << step.name);
            },
            StopSignalPending);
        // Three outcomes: a failure skips the block below and is returned, sFalse means that a
        // stop request cut the start short, and sOk means that all steps were taken.
        result = steps.Start();
        // A stop that came during the start ends it after the step it came in, and is taken at once.
        if (result == ozu::sFalse) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Stop requested during the start-up");
        }
        if (OZU_SUCCEEDED(result)) {
            // sFalse passes OZU_SUCCEEDED too, so an interrupted start comes down by the same path
            // as a full run. Announcing precedes steps.Stop() because the stop event needs the
            // publisher still registered, and the memory map is traced while the components are
            // still up.
            WaitForStopSignal();
            AnnounceStopping();
            TraceMemoryMap();
            steps.Stop();
            // A stop by request is a normal end: an sFalse from an interrupted start must not
            // reach the reporter or the caller.
            result = ozu::sOk;
        }
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Stopped: " << ozu::detail::ResultFormatter{result});
    }
    // Reported after a failed start as well, with its result. The two borrowed pointers are
    // cleared only after this, since ReportState goes through m_reporter and neither pointer is
    // ours beyond the run.
    ReportState(IApplicationStateReporter::Stopped, result);
    m_tracer.reset();
    m_rootLocator.reset();
    m_loader = nullptr;
    m_reporter = nullptr;
    return result;
}

result_t ProductController::OnStopRequested() {
    // The request becomes a signal to this process, so it takes the same way as a stop sent from
    // outside: Run picks it up in its wait, or the runner's check does during the start. The
    // result tells only whether the signal was sent, not that the service has stopped.
    return ::kill(::getpid(), SIGTERM) == 0 ? ozu::sOk : ozu::ResultFromErrno(errno);
}

// For SIGUSR2 the descendants are ended first and the signal is then turned into a SIGSEGV, so the
// crash handling sees a crash. For SIGSEGV itself the group is left alone and only the handling of
// SIGABRT changes.
int ProductController::HandleException(int signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Has to come before the group-wide SIGABRT below: this process belongs to its own group and
    // would otherwise end by that signal before it could raise SIGSEGV. A failure is traced and
    // the rest is tried all the same.
    if (::sigaction(SIGABRT, &ignore, nullptr) != 0) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                  "::sigaction() failed to set SIG_IGN for SIGABRT: " << std::strerror(errno));
    }
    if (signal == SIGUSR2) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceDebug,
                  "We got headshot from watchdog, so we abort any descendant processes and raise SIGSEGV");
        // Process id 0 addresses the caller's whole process group. A descendant that moved to a
        // group of its own is not reached.
        if (::kill(0, SIGABRT) != 0) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                      "::kill(0, SIGABRT) failed: " << std::strerror(errno));
        }
        ::raise(SIGSEGV);
    }
    return 1;
}

// Every path returns sOk, so missing traces do not keep the service from starting. Whether a
// channel is in place is told by m_traceConfigurator alone.
result_t ProductController::CreateTraceChannel() {
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> configurator;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(m_tracer.get(),
                                          ozu::query_interface_cast(m_tracer, configurator.Ref()),
                                          "Cannot get ITracerConfigurator interface"))) {
        return ozu::sOk;
    }
    if (OZU_SUCCEEDED(OZU_TRACE_CHECK_RESULT(
            m_tracer.get(),
            InstallTraceChannel(*configurator, m_startupSettings, m_startupData.startupTraces),
            "Cannot install the trace channel"))) {
        // Kept only once the channel is installed. An empty member makes ReleaseTraceChannel skip
        // the detaching and CreateStartupLoggerDisabler create nothing.
        m_traceConfigurator = std::move(configurator);
    }
    // The service protects without its trace files; the administrator learns why, once.
    const std::string folder = ozu::text::Utf16ToUtf8<std::string>(m_startupSettings.traceFolder);
    // Traces are wanted when the level is not zero or when start-up traces were asked for. With
    // neither, an unwritable folder harms nobody and no alert is given.
    const bool traced =
        loader::TraceLevelOf(m_startupSettings.traceLevel) != 0 || m_startupData.startupTraces;
    // Creating a file in a directory takes both write and search permission on it, hence the two
    // flags. A folder that does not exist fails here too, and the alert carries the system's
    // reason.
    if (traced && ::access(folder.c_str(), W_OK | X_OK) != 0) {
        Alert(m_tracer.get(), LOG_ERR,
              "Cannot write trace files in " + folder + ": " + std::strerror(errno) +
                  "; the service runs without them");
    }
    return ozu::sOk;
}

void ProductController::ReleaseTraceChannel() {
    if (m_traceConfigurator) {
        (void)m_traceConfigurator->SetTracerChannel(nullptr);
        (void)FollowTraceChannel(*m_traceConfigurator);
        // An empty configurator after this marks the channel as gone, so a second call would find
        // nothing to detach.
        m_traceConfigurator.reset();
    }
}

result_t ProductController::CreateServiceLocator() {
    // Built over the root locator that Run got before the first step. The components of the steps
    // below are given this locator, not the root one.
    m_locator = ozu::objptr_t<QelServiceLocator>(
        new ozu::Object<QelServiceLocator, ozu::SimpleObjectFactory>(m_rootLocator.get()), false);
    return ozu::sOk;
}

void ProductController::ReleaseServiceLocator() {
    // Cleared explicitly, since the reset on the next line gives up only this holder's reference
    // to the locator.
    m_locator->Clear();
    m_locator.reset();
}

result_t ProductController::RegisterStartupDataProvider() {
    // The controller registers itself, not a separate object, so the entry has to be withdrawn
    // while the controller still lives. The step comes before the service manager, which is given
    // this locator.
    return m_locator->Register<IStartupDataProvider>(this);
}

void ProductController::UnregisterStartupDataProvider() {
    m_locator->Unregister(ozu::IidOf<IStartupDataProvider>());
}

result_t ProductController::StartServiceManager() {
    // Created first and initialized after, so a failed Init has to empty the member again; a
    // filled m_serviceManager then means one that was initialized.
    m_serviceManager.emplace(true);
    const result_t result = m_serviceManager->Init(m_locator.get(), m_loader,
                                                   {.start = true,
                                                    .settingsDatabase = u"vorn_settings.kvdb",
                                                    .storageDatabase = u"vorn_storage.kvdb",
                                                    .manifest = u"vorn.esm",
                                                    .libraryDirectory = Utf16(m_paths.libraryDirectory),
                                                    .databaseDirectory = Utf16(m_paths.databaseDirectory),
                                                    .basesDirectory = Utf16(m_paths.basesDirectory),
                                                    .cacheDirectory = Utf16(m_paths.cacheDirectory),
                                                    .saveSettings = true,
                                                    .saveData = true});
    if (OZU_FAILED(result)) {
        m_serviceManager.reset();
    }
    return result;
}

void ProductController::StopServiceManager() {
    // Emptying the member destroys the manager; there is no separate stop call here.
    m_serviceManager.reset();
}

result_t ProductController::RegisterExceptionHandler() {
    result_t result =
        OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::GetInterface(m_locator, m_exceptionFilter.Ref()),
                               "Cannot get the exception filter");
    // The first failure ends the registering: if SIGSEGV cannot be handled, SIGUSR2 is not tried.
    // The clean-up below removes both all the same and ignores the answers, so it need not know
    // how far the loop came.
    for (const int signal : kHandledSignals) {
        if (OZU_SUCCEEDED(result)) {
            result = OZU_TRACE_CHECK_RESULT(m_tracer.get(), m_exceptionFilter->AddHandler(signal, this),
                                            "Cannot register the exception handler for signal " << signal);
        }
    }
    if (OZU_FAILED(result)) {
        UnregisterExceptionHandler();
    }
    return result;
}

void ProductController::UnregisterExceptionHandler() {
    // Without a filter nothing was registered. The check lets the failure path above call this
    // even when getting the filter was what failed.
    if (m_exceptionFilter) {
        for (const int signal : kHandledSignals) {
            (void)m_exceptionFilter->RemoveHandler(signal, this);
        }
        m_exceptionFilter.reset();
    }
}

result_t ProductController::CreateWatchdogTimer() {
    // Kept in a local until Init has succeeded. ReleaseWatchdogTimer calls Deinit on the member
    // without a check, so the member must hold only a timer that was initialized.
    ozu::objptr_t<WatchdogTimerObject> timer;
    const result_t created =
        OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::CreateInstance(m_locator.get(), timer.Ref()),
                               "Cannot create qel::WatchdogTimerObject");
    if (OZU_FAILED(created)) {
        return created;
    }
    try {
        timer->Init(m_startupData);
    } catch (...) {
        const result_t failed =
            ozu::ManageException(m_tracer.get(), "Cannot initialize the watchdog timer: ");
        // Without the shutdown notice, so that the watchdog server starts the service again.
        timer->Deinit(false);
        return failed;
    }
    m_watchdogTimer = std::move(timer);
    return ozu::sOk;
}

void ProductController::ReleaseWatchdogTimer() {
    // Passes true, thus with the shutdown notice that the failure path of CreateWatchdogTimer
    // withholds to have the service started again.
    m_watchdogTimer->Deinit(true);
    m_watchdogTimer.reset();
}

result_t ProductController::EnterStartupScope() {
    // Covers the steps from here to ReportSuccessfulStart, which ends the watch by Stop. The
    // object itself stays until EndStartupScope, so a start that fails in between ends the watch
    // through the release.
    m_startupScope.emplace(m_tracer.get(), "STARTUP", kStartupScopePeriod, kStartupScopeLimit);
    return ozu::sOk;
}

void ProductController::EndStartupScope() {
    m_startupScope.reset();
}

// An exception from the notice fails this step and with it the start, in contrast to the optional
// steps that only trace.
result_t ProductController::ReportSuccessfulStart() {
    result_t result = ozu::sOk;
    try {
        m_watchdogTimer->AppStartedSuccessfully();
    } catch (...) {
        result = ozu::ManageException(m_tracer.get(), "Cannot report the successful start to the watchdog: ");
    }
    // Stopped even when the notice threw. Left running, the scope would go on measuring a start
    // that is over.
    m_startupScope->Stop();
    return result;
}

// The result of the clean-up is dropped: a directory that could not be emptied is no reason to run
// without protection.
result_t ProductController::CleanContainersScanDirectory() {
    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Cleaning containers scan directory ...");
    (void)tools::CleanupContainersScanDirectory(m_tracer.get(),
                                                NativePath(m_paths.containersScanDirectory.c_str()));
    return ozu::sOk;
}

// A change that fails costs a warning in the trace, and the step succeeds all the same.
result_t ProductController::EnableOtherDetections() {
    // No application setting names the other detections: they are reported.
    if (OZU_FAILED(tools::ChangeOtherDetectionSettings(m_locator.get(), true))) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceWarning, "Cannot update Other detection settings");
    }
    return ozu::sOk;
}

// Puts the same object into the locator under each identifier, or under none. A failure at index 3
// of five is traced, the entries 2, 1 and 0 are withdrawn, and the failure is returned, so a
// caller has only its own pointer left to drop. The names serve the trace line and may be fewer
// than the identifiers or absent.
result_t ProductController::RegisterComponent(ozu::IObject* component, std::span<const ozu::iid_t> iids,
                                              const char* name, std::span<const char* const> interfaceNames) {
    for (std::size_t i = 0; i < iids.size(); ++i) {
        const result_t result = m_locator->Register(iids[i], component);
        if (OZU_FAILED(result) && i < interfaceNames.size()) {
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), kRegisterCheck, result,
                                    "Cannot register " << name << " as " << interfaceNames[i]);
        } else if (OZU_FAILED(result)) {
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), kRegisterCheck, result,
                                    "Cannot register " << name << " as 0x" << ozu::detail::Hex << iids[i]);
        }
        if (OZU_FAILED(result)) {
            // first(i) covers the identifiers before the failed one; with i at 0 it is empty and
            // nothing is withdrawn.
            UnregisterComponent(iids.first(i));
            return result;
        }
    }
    return ozu::sOk;
}

// Backwards, to undo in the opposite order. The answers are dropped because
// ReleaseAppSettingsHandler also comes here after a failed creation, when the identifiers of the
// list may not be registered.
void ProductController::UnregisterComponent(std::span<const ozu::iid_t> iids) {
    for (auto iid = iids.rbegin(); iid != iids.rend(); ++iid) {
        (void)m_locator->Unregister(*iid);
    }
}

// Sets up two components that stand or fall together: the handler first, then the product
// settings. How much is undone depends on how far it came.
result_t ProductController::CreateAppSettingsHandler() {
    const result_t created = OZU_TRACE_CHECK_RESULT(
        m_tracer.get(),
        qel::CreateAppSettingsHandler(m_locator.get(), m_paths.settings, m_appSettingsHandler.Ref()),
        "Cannot create qel::AppSettingsHandler");
    if (OZU_FAILED(created)) {
        return created;
    }
    result_t result = RegisterComponent(static_cast<IAppSettingsHandler*>(m_appSettingsHandler.get()),
                                        kAppSettingsHandlerInterfaces, "appSettingsHandler");
    // RegisterComponent has already withdrawn what it had registered, so dropping the object is
    // enough here. The failure further down needs the full release, since by then the handler
    // stands in the locator.
    if (OZU_FAILED(result)) {
        m_appSettingsHandler.reset();
        return result;
    }
    // The import of whole settings lists, which goes through the handlers just registered.
    result = OZU_TRACE_CHECK_RESULT(m_tracer.get(),
                                    qel::CreateProductSettings(m_locator.get(), m_productSettings.Ref()),
                                    "Cannot create qel::ProductSettings");
    if (OZU_SUCCEEDED(result)) {
        result = RegisterComponent(m_productSettings.get(), kProductSettingsInterfaces, "productSettings");
    }
    if (OZU_FAILED(result)) {
        ReleaseAppSettingsHandler();
    }
    return result;
}

// Product settings go first because they work through the handlers, and each object leaves the
// locator before its pointer is dropped, so no new lookup finds one on its way out.
void ProductController::ReleaseAppSettingsHandler() {
    UnregisterComponent(kProductSettingsInterfaces);
    m_productSettings.reset();
    UnregisterComponent(kAppSettingsHandlerInterfaces);
    m_appSettingsHandler.reset();
}

// Creates straight into the member, which therefore has to be emptied when the registration fails.
// Publish and the subscriptions of later steps depend on this object, so both failures end the
// start.
result_t ProductController::CreateEventDemultiplexer() {
    const result_t created = OZU_TRACE_CHECK_RESULT(
        m_tracer.get(), ozu::CreateInstance(m_locator.get(), m_eventDemultiplexer.Ref()),
        "Cannot create qel::EventDemultiplexer");
    if (OZU_FAILED(created)) {
        return created;
    }
    const result_t result = RegisterComponent(static_cast<IEventPublisher*>(m_eventDemultiplexer.get()),
                                              kEventDemultiplexerInterfaces, "eventDemultiplexer");
    if (OZU_FAILED(result)) {
        m_eventDemultiplexer.reset();
    }
    return result;
}

void ProductController::ReleaseEventDemultiplexer() {
    // Out of the locator first: from here on Publish finds no publisher. Those who subscribed or
    // took the member directly come later in the table and are already released.
    UnregisterComponent(kEventDemultiplexerInterfaces);
    m_eventDemultiplexer.reset();
}

result_t ProductController::CreateSyslogOutput() {
    return OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::CreateInstance(m_locator.get(), m_syslogOutput.Ref()),
                                  "Cannot create qel::SyslogOutput");
}

void ProductController::ReleaseSyslogOutput() {
    m_syslogOutput.reset();
}

// Three stages, creating, registering and subscribing, with the member set only after the last. A
// failure of the first two leaves nothing to undo here, while a failed subscription has to take
// back the registration by hand.
result_t ProductController::CreateEventStorer() {
    ozu::objptr_t<EventStorer> eventStorer;
    result_t result =
        OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::CreateInstance(m_locator.get(), eventStorer.Ref()),
                               "Cannot create qel::EventStorer");
    if (OZU_SUCCEEDED(result)) {
        result = RegisterComponent(static_cast<INonRemoteEventReceiver*>(eventStorer.get()),
                                   kEventStorerInterfaces, "eventStorer");
    }
    if (OZU_FAILED(result)) {
        return result;
    }
    // The demultiplexer is handed the storer by reference, so the storer must be unsubscribed
    // before it goes; ReleaseEventStorer keeps to that order.
    result = m_eventDemultiplexer->SubscribeStorer(*eventStorer.get());
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), kSubscribeStorerCheck, result,
                                "Cannot subscribe the event storer");
        UnregisterComponent(kEventStorerInterfaces);
        return result;
    }
    m_eventStorer = std::move(eventStorer);
    return ozu::sOk;
}

// The demultiplexer lets go of the storer first, then the locator, then this pointer. The
// quiet-time release holds a pointer of its own to the storer, and its step, being later in the
// table, has been released before.
void ProductController::ReleaseEventStorer() {
    (void)m_eventDemultiplexer->UnsubscribeStorer();
    UnregisterComponent(kEventStorerInterfaces);
    m_eventStorer.reset();
}

// The exporter gets the application settings handler by reference, so the handler has to outlive
// it. It writes to the path that ImportInitialSettings reads. It is stored only after the
// subscription succeeded; otherwise the local pointer drops it on return.
result_t ProductController::CreateSettingsExporter() {
    ozu::objptr_t<SettingsExporter> exporter;
    try {
        exporter = ozu::objptr_t<SettingsExporter>(
            new ozu::Object<SettingsExporter, ozu::SimpleObjectFactory>(
                m_locator.get(), *m_appSettingsHandler, m_paths.settings.exportedSettings),
            false);
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot create qel::SettingsExporter: ");
    }
    const result_t result = OZU_TRACE_CHECK_RESULT(
        m_tracer.get(), m_eventDemultiplexer->Subscribe(exporter.get(), SettingsExporterFilter()),
        "Cannot subscribe the settings exporter");
    if (OZU_SUCCEEDED(result)) {
        m_settingsExporter = std::move(exporter);
    }
    return result;
}

// Unsubscribing comes first, so that no event starts another export after the last one. The
// settings handler is still there for that write, because its own step is released later.
void ProductController::ReleaseSettingsExporter() {
    (void)m_eventDemultiplexer->Unsubscribe(m_settingsExporter.get());
    // The tasks change without an event: the file an upgrade takes is written whole once more.
    if (m_settingsExporter) {
        (void)m_settingsExporter->Export();
    }
    m_settingsExporter.reset();
}

// On a failure nothing needs undoing here: RegisterComponent withdrew its own entries and the
// local pointer drops the object. The threat action decider and the traces status provider are set
// up in the same way.
result_t ProductController::CreateExcludeManager() {
    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Creating exclude manager ...");
    ozu::objptr_t<ExcludeManager> excludeManager;
    result_t result =
        OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::CreateInstance(m_locator.get(), excludeManager.Ref()),
                               "Cannot create qel::ExcludeManager");
    if (OZU_SUCCEEDED(result)) {
        result =
            RegisterComponent(static_cast<exclude::IFileMatch*>(excludeManager.get()),
                              kExcludeManagerInterfaces, "excludeManager", kExcludeManagerInterfaceNames);
    }
    if (OZU_SUCCEEDED(result)) {
        m_excludeManager = std::move(excludeManager);
    }
    return result;
}

void ProductController::ReleaseExcludeManager() {
    // The locator gives the manager up first, so components that look up a file match from now on
    // no longer get it.
    UnregisterComponent(kExcludeManagerInterfaces);
    m_excludeManager.reset();
}

// Ends the start on failure. The member is filled only after the registration, so it holds a
// decider only when others can find it.
result_t ProductController::CreateThreatActionDecider() {
    ozu::objptr_t<ThreatActionDecider> decider;
    result_t result =
        OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::CreateInstance(m_locator.get(), decider.Ref()),
                               "Cannot create qel::ThreatActionDecider");
    if (OZU_SUCCEEDED(result)) {
        result = RegisterComponent(static_cast<threats_disinfect::IAskTreatAction*>(decider.get()),
                                   kThreatActionDeciderInterfaces, "threatActionDecider",
                                   kThreatActionDeciderInterfaceNames);
    }
    if (OZU_SUCCEEDED(result)) {
        m_threatActionDecider = std::move(decider);
    }
    return result;
}

void ProductController::ReleaseThreatActionDecider() {
    UnregisterComponent(kThreatActionDeciderInterfaces);
    m_threatActionDecider.reset();
}

// An exception of the constructor fails the start, as with the cloud-network status observer and
// the after-update invoker, which also go through MakeHeld.
result_t ProductController::CreateMdrCasTaskCreator() {
    return MakeHeld(m_tracer.get(), m_mdrCasTaskCreator,
                    "Cannot create qel::MdrCasTaskCreator: ", m_locator.get());
}

result_t ProductController::CreateIxaEventsObserver() {
    return MakeHeld(m_tracer.get(), m_ixaEventsObserver,
                    "Cannot create qel::IxaEventsObserver: ", m_locator.get(), m_tracer);
}

result_t ProductController::CreateDiscoveryEventsObserver() {
    // Without the cloud-network client's segment reports the service protects all the same.
    (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(),
                                 ozu::CreateInstance(m_locator.get(), m_discoveryEventsObserver.Ref()),
                                 "Cannot create qel::DiscoveryEventsObserver instance");
    // sOk in either case; after a failure the member is empty and the release in the table resets
    // an empty pointer.
    return ozu::sOk;
}

result_t ProductController::CreateIxaStatisticsSender() {
    // The statistics are the cloud network's; the service protects without them.
    (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(),
                                 ozu::CreateInstance(m_locator.get(), m_ixaStatisticsSender.Ref()),
                                 "Cannot create qel::IxaLinStatisticsSender instance");
    return ozu::sOk;
}

result_t ProductController::CreateAfterUpdateInvoker() {
    return MakeHeld(m_tracer.get(), m_afterUpdateInvoker,
                    "Cannot create qel::AfterUpdateInvoker: ", m_locator.get());
}

// Only holds the interface and sets nothing going. When it is missing, the failure is traced and
// the member stays empty.
result_t ProductController::StartHostBlocker() {
    // The platform's host blocker, held for the life of the service; the service runs without one.
    (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::GetInterface(m_locator, m_hostBlocker.Ref()),
                                 "Cannot get host_blocker::IHostBlockerState interface");
    return ozu::sOk;
}

void ProductController::ReleaseHostBlocker() {
    m_hostBlocker.reset();
}

result_t ProductController::CreateThreatsSubscription() {
    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Creating threats subscription ...");
    return OZU_TRACE_CHECK_RESULT(m_tracer.get(),
                                  ozu::CreateInstance(m_locator.get(), m_threatsSubscription.Ref()),
                                  "Cannot create qel::ThreatsSubscription");
}

void ProductController::ReleaseThreatsSubscription() {
    m_threatsSubscription.reset();
}

result_t ProductController::CreateScanEventsObserver() {
    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Creating scan events observer ...");
    const result_t result = OZU_TRACE_CHECK_RESULT(
        m_tracer.get(), ozu::CreateInstance(m_locator.get(), m_scanEventsObserver.Ref()),
        "Cannot create ScanEventsObserver");
    // Creation is the part that can fail this step. What follows, finding the legacy root and
    // starting to listen, cannot: an absent root is passed on as nullptr and the answer of Init is
    // dropped.
    if (OZU_FAILED(result)) {
        return result;
    }
    // An observer that cannot listen (no legacy root, a failed registration) has traced why; the service
    // runs on without scan events.
    ozu::objptr_t<vantor::ILegacyRoot> legacyRoot;
    (void)ozu::GetInterface(m_locator, legacyRoot.Ref());
    (void)m_scanEventsObserver->Init(legacyRoot ? legacyRoot->GetRootObject() : nullptr);
    return ozu::sOk;
}

void ProductController::ReleaseScanEventsObserver() {
    m_scanEventsObserver.reset();
}

result_t ProductController::CreateBasesEventsObserver() {
    // The try covers both the allocation and the observer's constructor; a throw leaves the member
    // empty and becomes the result of the step.
    try {
        m_basesEventsObserver = std::make_unique<ozu::object::Scoped<BasesEventsObserver>>(m_locator.get());
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot create qel::BasesEventsObserver: ");
    }
}

void ProductController::ReleaseBasesEventsObserver() {
    m_basesEventsObserver.reset();
}

// The first of two import rounds. It runs before the remote server starts, so the settings it
// brings are in place before a client can connect there. It returns sOk on every path: an import
// that fails is reported to the administrator and does not end the start.
result_t ProductController::ImportInitialSettings() {
    if (!m_startupData.importSettings) {
        return ozu::sOk;
    }
    const std::string& path = m_paths.settings.exportedSettings;
    ValidationMessages messages;
    // The file is read here and nowhere else in the controller. ImportFinalSettings gives no path
    // and works from what m_settingsImport holds, so an export that rewrites the file between the
    // two rounds does not change what is imported.
    result_t result = m_settingsImport.Load(m_locator.get(), path);
    // sFalse stands for no file to load, which is no fault and needs only a trace line.
    if (result == ozu::sFalse) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "No exported settings to import: " << path);
        return ozu::sOk;
    }
    if (OZU_SUCCEEDED(result)) {
        result = m_settingsImport.ImportInitial(*m_appSettingsHandler, messages);
    }
    ReportSettingsImport(m_tracer.get(), "initial", path, result, messages);
    return ozu::sOk;
}

// The second round, taken after the service has announced that it runs. Like the first it returns
// sOk throughout, so a failure here cannot take down a service already reported as running.
result_t ProductController::ImportFinalSettings() {
    if (!m_startupData.importSettings) {
        return ozu::sOk;
    }
    ValidationMessages messages;
    // The handler goes in twice because the call takes two arguments that the same object serves.
    // Messages gathers what both this call and the import of tasks have to say, for one report at
    // the end.
    result_t result = m_settingsImport.ImportFinal(*m_appSettingsHandler, *m_appSettingsHandler, messages);
    // Then every task of the export, changed or created again, as an administrator's import does.
    if ((result == ozu::sOk || result == ozu::sFalse) && m_settingsImport.HasTasks()) {
        ozu::objptr_t<IQelTaskManager> tasks;
        result_t taken = ozu::GetInterface(m_locator, tasks.Ref());
        if (OZU_SUCCEEDED(taken)) {
            taken = m_settingsImport.ImportTasks(m_locator.get(), *tasks, messages);
        }
        // An sFalse from the tasks leaves the result of the settings as it is; any other answer
        // replaces it. Settings sOk with tasks sFalse give sOk, settings sFalse with tasks sOk
        // give sOk, and a failure of the tasks, or of getting the task manager, makes the whole
        // round a failed one.
        result = taken == ozu::sFalse ? result : taken;
    }
    ReportSettingsImport(m_tracer.get(), "final", m_paths.settings.exportedSettings, result, messages);
    return ozu::sOk;
}

// Placed after the event storer, the syslog output and the observers, so they exist when the event
// goes out. The flag is what lets AnnounceStopping publish the matching stop event.
result_t ProductController::PublishApplicationStarted() {
    Publish(types::EventName::ApplicationStarted);
    m_applicationStarted = true;
    return ozu::sOk;
}

// Runs before the scheduler starts, with the time taken at the beginning of Run.
result_t ProductController::CheckInterruptedTasks() {
    // A task manager that cannot tell leaves the tasks unreported; the service runs on.
    ozu::objptr_t<IQelTaskManagerHelper> taskManager;
    if (OZU_SUCCEEDED(OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::GetInterface(m_locator, taskManager.Ref()),
                                             "Cannot get IQelTaskManagerHelper"))) {
        (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), taskManager->CheckInterruptedTasks(m_startTime),
                                     "Cannot check for interrupted tasks");
    }
    return ozu::sOk;
}

// Starts nothing; the row is there for its release. On the way down the scheduler stops first,
// then StopTaskRuns ends what is running, and only after that do the components go that the runs
// call. A missing interface leaves the member empty and the runs unstopped by this step.
result_t ProductController::AcquireTaskRuns() {
    (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::GetInterface(m_locator, m_taskRuns.Ref()),
                                 "Cannot get ITaskRuns");
    return ozu::sOk;
}

void ProductController::StopTaskRuns() {
    if (m_taskRuns) {
        (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), m_taskRuns->StopAllRuns(), "Cannot stop the task runs");
        m_taskRuns.reset();
    }
}

// The scheduler is not kept in a member; StopScheduler asks the locator for it again. Both its
// absence and a failed start are traced and let the service go on.
result_t ProductController::StartScheduler() {
    ozu::objptr_t<ITaskScheduler> scheduler;
    if (OZU_SUCCEEDED(OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::GetInterface(m_locator, scheduler.Ref()),
                                             "Cannot get ITaskScheduler"))) {
        (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), scheduler->StartScheduler(),
                                     "Cannot start the scheduler");
    }
    return ozu::sOk;
}

void ProductController::StopScheduler() {
    ozu::objptr_t<ITaskScheduler> scheduler;
    // Not traced when missing, since StartScheduler has already said so. The stop is also tried
    // when the start had failed.
    if (OZU_SUCCEEDED(ozu::GetInterface(m_locator, scheduler.Ref()))) {
        (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), scheduler->StopScheduler(), "Cannot stop the scheduler");
    }
}

// Finds the publisher through the locator at each call, so it works only between the registering
// of the event demultiplexer and its release. Without a publisher the failure is traced and the
// event is lost; the caller is not told.
void ProductController::Publish(types::EventName::Type type) {
    ozu::objptr_t<INonRemoteEventPublisher> publisher;
    if (OZU_SUCCEEDED(OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::GetInterface(m_locator, publisher.Ref()),
                                             "Cannot get INonRemoteEventPublisher"))) {
        (void)publisher->Publish(Event(type, types::DangerLevel::Informational, types::Initiator::Product));
    }
}

namespace {

// Gives back the pages that idle does not need, and says how many went.
void ReleasePages(ozu::ITracer* tracer, const char* when) {
    const tools::ReleasedPages released = tools::ReleaseUnusedPages();
    OZU_TRACE(tracer, ozu::eTraceInfo,
              "Released the " << when << " pages of " << released.mappings << " file mappings, "
                              << released.residentKb << " kB");
}

// Whether a run of a task that ends by itself goes on (a resident task protects until stopped).
bool RunsInProgress(IQelTaskManager& tasks) {
    // Decides for the quiet-time release whether the service counts as busy. An on-demand scan
    // that is running makes it true; a running resident task does not, as it would otherwise keep
    // the service from ever being quiet.
    ozu::types::vector_t<core::TaskInfo> list;
    if (OZU_FAILED(tasks.GetTaskList(list, {}))) {
        return true;  // unknown: not quiet
    }
    return std::any_of(list.begin(), list.end(), [](const core::TaskInfo& task) {
        // A type without known traits counts as one that ends by itself, so in doubt the service
        // is held to be busy.
        const types::TaskTraits* traits = types::FindTaskTraits(task.taskType);
        const bool resident = traits != nullptr && traits->kind == types::TaskKind::Resident;
        // Stopped, suspended and unknown count as idle, any other state as work. A suspended scan
        // therefore does not hold the release back.
        return !resident && task.taskState != types::TaskState::Stopped &&
               task.taskState != types::TaskState::Suspended && task.taskState != types::TaskState::Unknown;
    });
}

}  // namespace

// Missing interfaces, a failed subscription or a failed registration leave the service without the
// quiet-time release and the step succeeds; only an exception while the object is built fails it.
// An empty m_quietTimePages is how ReleaseQuietTimePages and ReleaseStartupPages know that there
// is none.
result_t ProductController::CreateQuietTimePages() {
    ozu::ITracer* tracer = m_tracer.get();
    ozu::objptr_t<ozu::ITimer> timer;
    ozu::objptr_t<IQelTaskManager> tasks;
    ozu::objptr_t<IEventsSubscription> events;
    if (OZU_FAILED(
            OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(m_locator, timer.Ref()), "Cannot get ITimer")) ||
        OZU_FAILED(OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(m_locator, tasks.Ref()),
                                          "Cannot get IQelTaskManager")) ||
        OZU_FAILED(OZU_TRACE_CHECK_RESULT(tracer, ozu::GetInterface(m_locator, events.Ref()),
                                          "Cannot get IEventsSubscription"))) {
        return ozu::sOk;
    }
    try {
        // A counted pointer for the callback, which runs later from the quiet-time object: it
        // keeps the tracer alive as long as the callback exists, which the raw pointer above would
        // not.
        ozu::objptr_t<ozu::ITracer> traced = m_tracer;
        m_quietTimePages = ozu::objptr_t<QuietTimePages>(
            new ozu::Object<QuietTimePages, ozu::SimpleObjectFactory>(QuietTimePages::Parts{
                .timer = timer,
                .runsInProgress = [tasks] { return RunsInProgress(*tasks); },
                .release =
                    [traced, storer = m_eventStorer] {
                        // The storer gives up its cached pages first, so that the process-wide
                        // release after it can return what this made free.
                        if (storer) {
                            storer->ReleaseCachedPages();
                        }
                        ReleasePages(traced.get(), "quiet-time");
                    },
            }),
            false);
    } catch (...) {
        return ozu::ManageException(tracer, "Cannot create qel::QuietTimePages: ");
    }
    EventFilter filter;
    filter.AddEventType(types::EventName::TaskStateChanged, true);
    // The second call is made only when the first succeeded. As the registration comes last, a
    // failure means that there is no entry to take out of the locator, and undoing the
    // subscription is enough.
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(tracer, events->Subscribe(m_quietTimePages.get(), filter),
                                          "Cannot subscribe the quiet-time pages to task states")) ||
        OZU_FAILED(OZU_TRACE_CHECK_RESULT(tracer, m_locator->Register<IWorkActivity>(m_quietTimePages.get()),
                                          "Cannot register IWorkActivity"))) {
        (void)events->Unsubscribe(m_quietTimePages.get());
        // Stopped before the pointer goes, because the reset gives up only this reference and
        // would not by itself end what the object does with its timer.
        m_quietTimePages->Stop();
        m_quietTimePages.reset();
        return ozu::sOk;
    }
    // Set only here, at full success, so it is filled exactly when m_quietTimePages is, and the
    // release can use it without a check.
    m_quietTimeEvents = std::move(events);
    return ozu::sOk;
}

void ProductController::ReleaseQuietTimePages() {
    if (!m_quietTimePages) {
        return;
    }
    // First the sources of news are cut, the locator entry and then the event subscription, and
    // only then is the object stopped, so no late task event reaches one that has already ended.
    m_locator->Unregister(ozu::IidOf<IWorkActivity>());
    (void)m_quietTimeEvents->Unsubscribe(m_quietTimePages.get());
    m_quietTimeEvents.reset();
    m_quietTimePages->Stop();
    m_quietTimePages.reset();
}

// A failure ends the start: without its server the service could not be reached. Its place behind
// the components and the initial import means that a client's first request finds them ready.
result_t ProductController::StartRemoteServer() {
    OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, "Initializing remote server ...");
    result_t result = ozu::sOk;
    try {
        // The server is built in the member before it is initialized, so both an exception and a
        // failed Initialize end in the reset below; a filled member means a server that came up.
        remote::RemoteServerInitializer& server = m_remoteServer.emplace(m_locator.get());
        result = server.Initialize(m_startupData.socketPath);
    } catch (...) {
        result = ozu::ManageException(m_tracer.get(), "Cannot create remote server: ");
    }
    if (OZU_FAILED(result)) {
        // An exception arrives here too and so leaves two lines: its own from ManageException and
        // this one, which names the check.
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), kRemoteServerCheck, result, "Cannot create remote server");
        m_remoteServer.reset();
        return result;
    }
    OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, "Remote server initialized");
    return ozu::sOk;
}

void ProductController::StopRemoteServer() {
    m_remoteServer.reset();
}

result_t ProductController::SetLocalization() {
    // Applied only when the start-up data sets a locale; otherwise nothing is loaded and nothing
    // traced.
    if (m_startupData.localeSet) {
        // Without the language's resources the messages stay English; the service runs on.
        const result_t result =
            qel::SetLocalization(m_tracer.get(), m_startupData.locale.c_str(), Charset::Locale);
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                  "Localization " << m_startupData.locale << ": " << ozu::detail::ResultFormatter{result});
    }
    return ozu::sOk;
}

result_t ProductController::RegisterTracesStatusProvider() {
    ozu::objptr_t<TracesStatusProvider> provider;
    result_t result =
        OZU_TRACE_CHECK_RESULT(m_tracer.get(), ozu::CreateInstance(m_locator.get(), provider.Ref()),
                               "Cannot create qel::TracesStatusProvider");
    if (OZU_SUCCEEDED(result)) {
        result = RegisterComponent(static_cast<ITracesStatusProvider*>(provider.get()),
                                   kTracesStatusProviderInterfaces, "tracesStatusProvider");
    }
    if (OZU_SUCCEEDED(result)) {
        m_tracesStatusProvider = std::move(provider);
    }
    return result;
}

void ProductController::UnregisterTracesStatusProvider() {
    UnregisterComponent(kTracesStatusProviderInterfaces);
    m_tracesStatusProvider.reset();
}

// Needed only when a trace channel was installed and its start-up log is open. Otherwise the
// member stays empty, which AnnounceRunning checks before it tells the object that the product has
// started.
result_t ProductController::CreateStartupLoggerDisabler() {
    if (!m_traceConfigurator || !IsStartupLogOpen(*m_traceConfigurator)) {
        return ozu::sOk;
    }
    try {
        m_startupLoggerDisabler = ozu::objptr_t<StartupLoggerDisabler>(
            new ozu::Object<StartupLoggerDisabler, ozu::SimpleObjectFactory>(m_locator.get(), m_tracer.get()),
            false);
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot create qel::StartupLoggerDisabler: ");
    }
    return ozu::sOk;
}

void ProductController::ReleaseStartupLoggerDisabler() {
    m_startupLoggerDisabler.reset();
}

// Comes after the remote server, so whoever waits for the file finds the server already up. A
// failure ends the start, since a service without its marker would look as if it never became
// ready.
result_t ProductController::CreateReadyMarker() {
    // O_TRUNC replaces what an earlier run may have left, and O_CLOEXEC keeps the descriptor from
    // programs started meanwhile. Mode 0644, less the umask, lets others read the process id but
    // not change it. The descriptor is closed when the method returns.
    const ozu::filesystem::UniqueFd fd(
        ::open(m_paths.readyMarker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.IsOpen()) {
        const result_t result = ozu::ResultFromErrno(errno);
        OZU_TRACE_FAILED_RESULT(m_tracer.get(), kReadyMarkerCheck, result,
                                "Cannot create the ready marker " << m_paths.readyMarker);
        return result;
    }
    // The content is the process id and a line end: for process 1234 the five bytes "1234\n".
    const std::string pid = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd.Get(), pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
    const result_t result = written ? ozu::sOk : ozu::ResultFromErrno(errno);
    // When the line did not go in whole the file is removed, so that no marker stands for a
    // service that did not come up.
    if (!written) {
        ::unlink(m_paths.readyMarker);
    }
    return result;
}

// No later row has a release, so in a full stop this is the first one to run: the marker
// disappears while the remote server is still there.
void ProductController::RemoveReadyMarker() {
    ::unlink(m_paths.readyMarker);
}

// The state is reported before the final import, so that import does not delay the moment at which
// the service counts as running.
result_t ProductController::AnnounceRunning() {
    ReportState(IApplicationStateReporter::Running, ozu::sOk);
    Announce(m_tracer.get(), "Running!");
    // Empty when no start-up log was open; then there is nothing to switch off.
    if (m_startupLoggerDisabler) {
        m_startupLoggerDisabler->ProductStarted();
    }
    return ozu::sOk;
}

// What only the start used is not kept for the life of the service: the heap's free pages and the
// pages of the program's text and read-only data, which come back from the page cache when used. The
// start's last work (its events still being stored, the first task states) may go on for a while: with
// the quiet-time release, the pages go once that is over, as after any work.
result_t ProductController::ReleaseStartupPages() {
    if (m_quietTimePages) {
        m_quietTimePages->Settle();
        return ozu::sOk;
    }
    // Without the quiet-time object no later moment would release these pages, so it is done at
    // once, even if some work of the start still goes on.
    ReleasePages(m_tracer.get(), "start-up");
    return ozu::sOk;
}

// Returns when a stop signal is taken, which is where Run spends the life of the service. A stop
// asked for through OnStopRequested shows this process's own id as the sender.
void ProductController::WaitForStopSignal() {
    const siginfo_t info = TakeStopSignal();
    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Signal " << info.si_signo << " from pid " << info.si_pid);
}

// Runs before the steps are released, as the event still needs the publisher in the locator. When
// a stop cuts the start short early, say at the service manager, there is no publisher yet; the
// flag is then unset and no stop event is tried.
void ProductController::AnnounceStopping() {
    Announce(m_tracer.get(), "Stopping!");
    ReportState(IApplicationStateReporter::Stopping, ozu::sOk);
    // The events say that the service stopped only when they said that it started.
    if (m_applicationStarted) {
        Publish(types::EventName::ApplicationStopped);
    }
}

void ProductController::TraceMemoryMap() {
    // If the file cannot be opened, the loop ends at once and only the heading is traced; the stop
    // goes on either way.
    std::ifstream maps("/proc/self/maps");
    OZU_TRACE(m_tracer.get(), ozu::eTraceAlways, "Memory map:");
    for (std::string line; std::getline(maps, line);) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceAlways, line);
    }
}

// Drops the reporter's answer, because from Running on there is nothing that a refusal could
// change. It needs m_reporter and is therefore valid only while Run is active.
void ProductController::ReportState(std::uint32_t state, result_t result) {
    (void)m_reporter->StateChanged(state, kWaitHint, IApplicationStateReporter::None, result);
}

}  // namespace qel
