/*
 * Runs one command of the tool, from start-up to the printed result. Run reports the starting
 * state, takes the root service locator and calls RunCommand, which sets up services, transport
 * and tracer, selects and parses the command, connects and executes it. An exception leaving
 * RunCommand becomes a line and a code through ReportCurrentException. The product title and
 * command option are passed by reference, so the failure line can use what RunCommand had filled
 * in before it threw.
 */
#include "control/app/quv4fs_control.h"
#include "install/install_paths.h"

#include <stdexcept>

#include "control/app/failure_report.h"
#include "control/command_interfaces/action.h"
#include "control/command_interfaces/command_selection.h"
#include "control/command_interfaces/result_codes.h"
#include "control/remote_client/connection_failure.h"
#include "control/remote_client/remote_client_initializer.h"
#include "localization/tr_format.h"
#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/loader/service_manager_initializer.h"
#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/settings_records/settings_records_meta_info.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/transport/transport_interfaces.h"

namespace qel::control {

namespace {

constexpr char16_t kSettingsDatabase[] = u"vorn-control_settings.kvdb";
constexpr char16_t kStorageDatabase[] = u"vorn-control_storage.kvdb";
constexpr char16_t kManifest[] = u"vorn-control.esm";
constexpr auto kLibraryDirectory = install::Join<char16_t>(install::kLibDir, "/");
constexpr auto kDatabaseDirectory = install::Join<char16_t>(install::kUserDatabaseDirectory);

// The activated transport for the length of one command; deactivated when it goes.
class TransportActivation {
public:
    // Throws unless both lookups succeed, because the destructor uses the interface without a null
    // check. The destructor does not run for an object whose constructor threw.
    explicit TransportActivation(ozu::IServiceLocator* root) {
        ozu::objptr_t<ozu::remoting::ITransportComponent> component;
        if (OZU_FAILED(ozu::GetInterface(root, component.Ref())) ||
            OZU_FAILED(component.QueryInterface(m_activation.Ref()))) {
            throw std::runtime_error("Cannot initialize transport");
        }
    }
    ~TransportActivation() { m_activation->Deactivate(); }
    // A copy would deactivate the same transport a second time.
    TransportActivation(const TransportActivation&) = delete;
    TransportActivation& operator=(const TransportActivation&) = delete;

private:
    ozu::objptr_t<ozu::remoting::ITransportActivation> m_activation;
};

// Copies by length, so a zero byte inside the text does not cut it short.
std::string Narrow(const ozu::types::string8_t& text) {
    return std::string(text.data(), text.size());
}

}  // namespace

// The arguments start after the program name, and argv is kept as a pointer, so the array must
// outlive this object.
Quv4FsControl::Quv4FsControl(const loader::StartupData& startupData, int argc, const char* const* argv,
                             std::ostream& out, std::ostream& err)
    : m_argc(argc), m_argv(argv), m_startupData(startupData), m_out(out), m_err(err) {}

std::string Quv4FsControl::ProductTitle() const {
    // The version as major.minor.
    const std::string version = Narrow(m_startupData.version);
    const size_t minorEnd = version.find('.', version.find('.') + 1);
    return TrFormat(Msg::QelProductTitle1, 0, version.substr(0, minorEnd));
}

void Quv4FsControl::TraceCommandLine() const {
    std::string arguments;
    for (int i = 0; i < m_argc; ++i) {
        arguments.append(m_argv[i]).append(" ");
    }
    // Arguments may set proxy addresses or passwords.
    OZU_TRACE(m_tracer.get(), ozu::eTraceDebug, "cmd: " << tools::MaskCredentials(arguments));
}

result_t Quv4FsControl::Run(app_core::loader::IApplicationInfrastructureLoader* loader,
                            app_core::loader::IApplicationStateReporter* reporter) {
    result_t result = reporter->StateChanged(app_core::loader::IApplicationStateReporter::Starting, 1000,
                                             app_core::loader::IApplicationStateReporter::None, ozu::sOk);
    // Until the try block below, a failure goes back as a bare code and this method prints no line
    // for it.
    if (OZU_FAILED(result)) {
        return result;
    }
    ozu::objptr_t<ozu::IServiceLocator> root;
    result = loader->GetRootServiceLocator(root.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    // Made before the try block so that a failure early in RunCommand still has a title to show.
    std::string productTitle = ProductTitle();
    std::string commandOption;
    try {
        result = RunCommand(root.get(), loader, productTitle, commandOption);
    } catch (...) {
        result = ReportCurrentException({productTitle, commandOption, m_tracer.get()}, m_out, m_err);
    }
    // The tracer is a member so that the catch block above can still trace after RunCommand has
    // unwound; it is released here, before control returns to the loader.
    m_tracer.reset();
    return result;
}

result_t Quv4FsControl::RunCommand(ozu::IServiceLocator* root,
                                   app_core::loader::IApplicationInfrastructureLoader* loader,
                                   std::string& productTitle, std::string& commandOption) {
    // Declared first and so destroyed last: the client, the transport and the other locals below
    // go while the service manager still exists.
    ScopedServiceManagerInitializer serviceManager(false);
    const result_t initialized = serviceManager.Init(root, loader,
                                                     {.start = false,
                                                      .settingsDatabase = kSettingsDatabase,
                                                      .storageDatabase = kStorageDatabase,
                                                      .manifest = kManifest,
                                                      .libraryDirectory = kLibraryDirectory.c_str(),
                                                      .databaseDirectory = kDatabaseDirectory.c_str(),
                                                      .basesDirectory = {},  // the tool scans nothing
                                                      .cacheDirectory = {},
                                                      .saveSettings = false,
                                                      .saveData = false});
    if (OZU_FAILED(initialized)) {
        return initialized;
    }
    // Task records from the service carry their settings, and a scan task its statistics, which are
    // received by structure id.
    OZU_CHECK_RESULT(settings::RegisterSettingsMetaInfo(root));
    OZU_CHECK_RESULT(settings::RegisterSettingsRecordsMetaInfo(root));
    ozu::objptr_t<ozu::IMetaInfoProvider> metaInfo;
    OZU_CHECK_RESULT(ozu::GetInterface(root, metaInfo.Ref()));
    OZU_CHECK_RESULT(metaInfo->RegisterMetaInfoSource(&ozu::meta::kMetaInfoSourceOf<ScanTaskStatistic>));
    // Stands between the services and the client on purpose: on leaving, the client is destroyed
    // first, and only then is the transport deactivated.
    const TransportActivation transport(root);
    OZU_CHECK_RESULT(ozu::GetInterface(root, m_tracer.Ref()));

    if (m_startupData.localeSet) {
        SetLocalization(m_tracer.get(), m_startupData.locale.c_str(), Charset::Locale);
        // The title made in Run predates the localization set just above, so it is built again for
        // the messages that follow.
        productTitle = ProductTitle();
    }
    // Must come after the tracer has been fetched, as it writes through m_tracer.
    TraceCommandLine();
    OZU_TRACE(m_tracer.get(), ozu::eTraceDebug,
              "service initializer settings:\n"
                  << ozu::types::string16_t(kLibraryDirectory) << "\n"
                  << ozu::types::string16_t(kDatabaseDirectory) << "\n"
                  << ozu::types::string16_t(kSettingsDatabase) << "\n"
                  << ozu::types::string16_t(kStorageDatabase) << "\n"
                  << ozu::types::string16_t(kManifest) << "\n");

    CommandDescription selected;
    // The table goes as soon as the command is selected.
    const ozu::objptr_t<remote_actions::IParser> parser =
        SelectCommand(BuildCommandTable(), root, m_argc, m_argv, &selected);
    // Stored before parsing, so that a later access denial can be reported with the command's
    // name.
    commandOption = selected.command;
    // Parsing comes before connecting, so a mistake in the arguments shows up without the service
    // being contacted.
    const ozu::objptr_t<remote_actions::IAction> action = parser->Parse();

    remote::OzuRemoteClientInitializer client(root);
    const result_t connected = client.Initialize(m_startupData.socketPath);
    // The service lets a user without a role connect and refuses it its first call.
    if (connected == ozu::eAccessDenied) {
        // Tested ahead of the general failure check, which would otherwise explain a missing role
        // as a connection failure.
        OZU_CHECK_RESULT(connected, "No role on the service");
    }
    if (OZU_FAILED(connected)) {
        return ExplainConnectionFailure(root, productTitle, m_err);
    }
    // The action runs and its result is printed while the client and the transport are still
    // alive.
    return PrintCommandResult(action->Exec(client.GetRemoteServiceLocator()), m_out, m_err);
}

// Without text the code is returned as it is, even a failing one. With text, a failure goes to the
// error stream and its code is replaced.
result_t PrintCommandResult(const CommandResult& result, std::ostream& out, std::ostream& err) {
    if (result.text.empty()) {
        return result.code;
    }
    std::ostream& stream = OZU_FAILED(result.code) ? err : out;
    stream << result.text;
    // Adds a line feed only where the text lacks one: "done" and "done\n" print the same. Reading
    // the last character is valid because empty text has already returned.
    if (result.text.back() != '\n') {
        stream << '\n';
    }
    stream << std::flush;
    // The text has already told the user what failed, so the negative code becomes kCommandFailed,
    // which ExitCodeFromResult maps to 65 without an unknown-error line. Success codes pass
    // unchanged, sFalse included.
    return OZU_FAILED(result.code) ? kCommandFailed : result.code;
}

}  // namespace qel::control
