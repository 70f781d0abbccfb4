#pragma once
// qel::ProductController: the service's application, run by the platform's loader. Run creates and
// registers the product's components in the product service locator in one fixed order, announces
// the service as running, waits on the calling thread for SIGINT or SIGTERM and tears everything
// down in reverse order; a stop signal that comes during the start ends it after the current step. It also
// answers the start-up data and the crash handling's last word. REQUIRES: SIGINT and SIGTERM blocked in every
// thread of the process before Run, so that only its wait receives them.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "ozu/object/object.h"
#include "ozu/trace/tracer_configurator.h"
#include "product_bl/app_settings/settings_exporter.h"
#include "product_bl/service_host/qel_service_locator.h"
#include "product_bl/service_host/service_paths.h"
#include "product_bl/service_host/steps.h"
#include "product_bl/settings_import/product_settings.h"
#include "product_bl/settings_import/settings_import.h"
#include "product_bl/watchdog/timed_scope.h"
#include "qel_common/loader/app_core_loader.h"
#include "qel_common/loader/service_manager_initializer.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/protection/host_blocker.h"
#include "qel_common/settings/app_settings.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/types/enums.h"
#include "remote/remote_server_initializer/remote_server_initializer.h"

namespace qel {

class AfterUpdateInvoker;
class DiscoveryEventsObserver;
class EventDemultiplexer;
class EventStorer;
class IxaEventsObserver;
class IxaLinStatisticsSender;
class MdrCasTaskCreator;
class QuietTimePages;
class ExcludeManager;
class StartupLoggerDisabler;
class SyslogOutput;
class ThreatActionDecider;
class ThreatsSubscription;
class ScanEventsObserver;
class BasesEventsObserver;
class WatchdogTimerObject;
class TracesStatusProvider;

class ProductController : public ozu::object::Ifaces<app_core::loader::IApplicationController,
                                                     app_core::IExceptionHandler, IStartupDataProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // data, paths and settings (the application settings read at start-up, with the command line's
    // trace level) must outlive the controller.
    ProductController(const loader::StartupData& data, const ServicePaths& paths,
                      const settings::AppSettings& settings);
    ~ProductController();

    result_t Initialize(app_core::loader::IApplicationInfrastructureLoader* loader) override;
    result_t Run(app_core::loader::IApplicationInfrastructureLoader* loader,
                 app_core::loader::IApplicationStateReporter* reporter) override;
    // Ends the wait of Run as a SIGTERM would.
    result_t OnStopRequested() override;

    // SIGUSR2 is the watchdog's headshot: the process group gets SIGABRT (ignored here) and this
    // process a SIGSEGV for its core dump. Every signal gets 1.
    int HandleException(int signal) override;

    const loader::StartupData& GetStartupData() override { return m_startupData; }

private:
    // The start-up steps, in order (product_controller.cpp holds the table).
    static std::span<const Step<ProductController>> StartupSteps();
    // Without a tracer that takes channels the service runs without trace files.
    result_t CreateTraceChannel();
    void ReleaseTraceChannel();
    result_t CreateServiceLocator();
    void ReleaseServiceLocator();
    result_t RegisterStartupDataProvider();
    void UnregisterStartupDataProvider();
    result_t StartServiceManager();
    void StopServiceManager();
    result_t RegisterExceptionHandler();
    void UnregisterExceptionHandler();
    result_t CreateWatchdogTimer();
    void ReleaseWatchdogTimer();
    result_t EnterStartupScope();
    void EndStartupScope();
    // What an earlier run left mounted for container scans is cleaned up; the service runs on whatever
    // the clean-up meets.
    result_t CleanContainersScanDirectory();
    // The object scanner reports the other detections; when that cannot be set, it runs as it is.
    result_t EnableOtherDetections();
    result_t CreateAppSettingsHandler();
    void ReleaseAppSettingsHandler();
    result_t CreateEventDemultiplexer();
    void ReleaseEventDemultiplexer();
    result_t CreateSyslogOutput();
    void ReleaseSyslogOutput();
    result_t CreateEventStorer();
    void ReleaseEventStorer();
    // The product's answer to the scanning engine's exclusion question.
    result_t CreateExcludeManager();
    void ReleaseExcludeManager();
    result_t SetLocalization();
    result_t RegisterTracesStatusProvider();
    void UnregisterTracesStatusProvider();
    // Only when the trace channel keeps a start-up log.
    result_t CreateStartupLoggerDisabler();
    void ReleaseStartupLoggerDisabler();
    result_t CreateSettingsExporter();
    void ReleaseSettingsExporter();
    // The product's answer to the scanning engine's question which action to apply.
    result_t CreateThreatActionDecider();
    void ReleaseThreatActionDecider();
    // The observers: each is held for the run and released by Reset.
    result_t CreateMdrCasTaskCreator();
    result_t CreateIxaEventsObserver();
    result_t CreateDiscoveryEventsObserver();
    result_t CreateIxaStatisticsSender();
    result_t CreateAfterUpdateInvoker();
    template <auto Member>
    void Reset() {
        (this->*Member).reset();
    }
    result_t StartHostBlocker();
    void ReleaseHostBlocker();
    // Subscribes the threat processing events to the scanning engine; released, it unsubscribes them.
    result_t CreateThreatsSubscription();
    void ReleaseThreatsSubscription();
    // Turns a rejected set of the engine's bases into an event.
    result_t CreateScanEventsObserver();
    void ReleaseScanEventsObserver();
    result_t CreateBasesEventsObserver();
    void ReleaseBasesEventsObserver();
    result_t PublishApplicationStarted();
    // Lets the task manager report the tasks that the last stop interrupted.
    result_t CheckInterruptedTasks();
    // The task manager's runs, held so that the way down can stop them and wait for their end before it
    // releases what they call; without a task manager there are none.
    result_t AcquireTaskRuns();
    void StopTaskRuns();
    // The task manager's scheduler starts the scheduled tasks from here on; without one the service
    // runs on and says so in its trace.
    result_t StartScheduler();
    void StopScheduler();
    // Gives back what idle does not need once the service has been quiet after work; without the
    // timer, the task manager or the event subscription the service runs on without it.
    result_t CreateQuietTimePages();
    void ReleaseQuietTimePages();
    // A failed import is reported and the service runs on with the settings it has.
    result_t ImportInitialSettings();
    result_t ImportFinalSettings();
    result_t StartRemoteServer();
    void StopRemoteServer();
    result_t CreateReadyMarker();
    void RemoveReadyMarker();
    // Tells the watchdog that the start-up is over and stops watching it, with the link on or off.
    result_t ReportSuccessfulStart();
    result_t AnnounceRunning();
    result_t ReleaseStartupPages();

    // Takes the stop signal, at once when it came during the start.
    void WaitForStopSignal();
    void AnnounceStopping();
    void TraceMemoryMap();
    void ReportState(std::uint32_t state, result_t result);
    // Registers component under every id, or under none when one fails; a failure is traced with the
    // interface's name when interfaceNames gives one, else with its id.
    result_t RegisterComponent(ozu::IObject* component, std::span<const ozu::iid_t> iids, const char* name,
                               std::span<const char* const> interfaceNames = {});
    void UnregisterComponent(std::span<const ozu::iid_t> iids);
    void Publish(types::EventName::Type type);

    const loader::StartupData& m_startupData;
    const ServicePaths& m_paths;
    const settings::AppSettings& m_startupSettings;
    app_core::loader::IApplicationInfrastructureLoader* m_loader = nullptr;  // during Run
    app_core::loader::IApplicationStateReporter* m_reporter = nullptr;       // during Run
    std::time_t m_startTime = 0;                                             // when Run began
    bool m_applicationStarted = false;                                       // its event was published
    ozu::objptr_t<ozu::IServiceLocator> m_rootLocator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> m_traceConfigurator;  // while a channel is installed
    ozu::objptr_t<QelServiceLocator> m_locator;
    std::optional<ScopedServiceManagerInitializer> m_serviceManager;
    ozu::objptr_t<app_core::IExceptionFilter> m_exceptionFilter;
    ozu::objptr_t<WatchdogTimerObject> m_watchdogTimer;
    std::optional<TimedScope> m_startupScope;
    ozu::objptr_t<AppSettingsHandler> m_appSettingsHandler;
    ozu::objptr_t<IProductSettings> m_productSettings;  // the import over the settings handlers
    ozu::objptr_t<EventDemultiplexer> m_eventDemultiplexer;
    ozu::objptr_t<SyslogOutput> m_syslogOutput;
    ozu::objptr_t<EventStorer> m_eventStorer;
    ozu::objptr_t<ExcludeManager> m_excludeManager;
    ozu::objptr_t<TracesStatusProvider> m_tracesStatusProvider;
    ozu::objptr_t<StartupLoggerDisabler> m_startupLoggerDisabler;
    ozu::objptr_t<SettingsExporter> m_settingsExporter;
    ozu::objptr_t<ThreatActionDecider> m_threatActionDecider;
    ozu::objptr_t<QuietTimePages> m_quietTimePages;
    ozu::objptr_t<IEventsSubscription> m_quietTimeEvents;  // while m_quietTimePages is subscribed
    ozu::objptr_t<MdrCasTaskCreator> m_mdrCasTaskCreator;
    ozu::objptr_t<IxaEventsObserver> m_ixaEventsObserver;
    ozu::objptr_t<DiscoveryEventsObserver> m_discoveryEventsObserver;
    ozu::objptr_t<IxaLinStatisticsSender> m_ixaStatisticsSender;
    ozu::objptr_t<AfterUpdateInvoker> m_afterUpdateInvoker;
    ozu::objptr_t<host_blocker::IHostBlockerState> m_hostBlocker;
    ozu::objptr_t<ThreatsSubscription> m_threatsSubscription;
    ozu::objptr_t<ScanEventsObserver> m_scanEventsObserver;
    std::unique_ptr<ozu::object::Scoped<BasesEventsObserver>> m_basesEventsObserver;
    ozu::objptr_t<ITaskRuns> m_taskRuns;
    SettingsImport m_settingsImport;  // read by the initial import, finished by the final one
    std::optional<remote::RemoteServerInitializer> m_remoteServer;
};

}  // namespace qel
