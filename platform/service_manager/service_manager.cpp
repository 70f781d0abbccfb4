/*
 * Brings up the service's components in the order a manifest names them, and keeps the two
 * key-value databases behind them. Start checks the module names, opens the databases, offers the
 * service settings in the root locator, then reads the manifest and calls the add function of each
 * named component. Those functions register the components' interfaces in the root, where other
 * code finds them. Stop withdraws the settings and saves the databases that are to be saved; the
 * destructor only withdraws.
 */
#include "platform/service_manager/service_manager.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <tuple>

#include <boost/algorithm/string/trim.hpp>

#include "ozu/text/convert.h"
#include "platform/agreements/agreements_manager.h"
#include "platform/app_info/app_info_provider.h"
#include "platform/application_control/application_control.h"
#include "platform/backup/backup_storage.h"
#include "platform/certificates/certificate_store.h"
#include "platform/certificates/root_certificate_store.h"
#include "platform/cgroups/cgroups_controller.h"
#include "platform/container_settings/container_settings.h"
#include "platform/containers_monitor/containers_monitor.h"
#include "platform/devices/device_list.h"
#include "platform/filter_parser/filter_parsers.h"
#include "platform/firewall/firewall_state.h"
#include "platform/host_blocker/host_blocker.h"
#include "platform/info_caches/info_caches.h"
#include "platform/inventory/inventory.h"
#include "platform/ixa_client/ixa_client.h"
#include "platform/ixa_settings/cloud_network_settings.h"
#include "platform/ixa_settings/telvo_ports.h"
#include "platform/kernel_interceptor/kernel_interceptor.h"
#include "platform/monitoring_agent/agent_information.h"
#include "platform/monitoring_agent/blob_manager.h"
#include "platform/on_access/on_access.h"
#include "platform/policy/policy_store.h"
#include "platform/product_info/product_information.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/signatures.h"
#include "platform/task_manager/task_manager.h"
#include "platform/threat_data_storage/threat_data_storage.h"
#include "platform/traffic_interceptor_config/traffic_interceptor_config.h"
#include "platform/update/update_service.h"
#include "platform/user_manager/user_manager.h"
#include "platform/vantor_objects/objects.h"
#include "platform/web_protection/web_protection.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/types/result_codes.h"

namespace platform {
namespace {

// The framework modules; their services are linked into this library.
constexpr std::string_view kBuiltInModules[] = {"libbenchware_services.so", "libkey_value_storage.so"};

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

// Takes ASCII letters, digits and three signs, whatever the locale. An empty name would pass,
// because all_of holds for no characters; ParseManifest drops empty lines before it asks.
bool IsComponentName(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '-';
    });
}

// Not a whole store of its format, or no file at all in its place (a link, a folder).
bool IsDamagedStoreResult(result_t result) noexcept {
    // A refused access is not damage: OpenDatabase hands that code back, and Start decides on it
    // by whether the store is to be saved.
    return result == ozu::eInvalidSignature || result == ozu::eInvalidVersion ||
           result == ozu::eInvalidSize || result == qel::eLinkRefused || result == ozu::eInvalidType;
}

// Opens the store at path. A store that is saved again (the service's own) and found damaged is moved
// aside and starts empty, so that one damaged file never keeps the service from protecting; one that is
// never saved starts empty and stays as it is.
result_t OpenDatabase(ozu::ITracer* tracer, KeyValueStore& store, const std::string& path, bool save) {
    std::error_code ignored;  // a folder that cannot be made shows in the store's own result
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    const result_t opened = store.Open(path);
    // Success leaves here as well as a failure other than damage. Only a damaged store goes on to
    // the recovery below.
    if (!IsDamagedStoreResult(opened)) {
        return opened;
    }
    qel::tools::DamagedFile damaged{
        path, std::string(ozu::ResultCodeToText(opened)), {}, qel::tools::Recovery::Recreated};
    // With save off the file is left alone: this program will not write it back, so nothing has to
    // be moved out of the way.
    if (!save) {
        OZU_TRACE(tracer, ozu::eTraceWarning,
                  "The database " << path << " is damaged (" << damaged.reason << "), it starts empty");
        return ozu::sOk;
    }
    (void)OZU_TRACE_CHECK_RESULT(tracer, qel::tools::MoveAside(path, damaged.movedTo),
                                 "Cannot move the damaged database " << path << " aside");
    // The report is made whether or not the file could be moved, and the result is success either
    // way, so the service still starts.
    qel::tools::ReportDamagedFile(tracer, damaged);
    return ozu::sOk;
}

// The settings of the protection components, read from the service's own root-only files: a program
// run by a user (the control tool) neither has nor needs them.
result_t AddProtectionSettings(RootLocator& root, ozu::IServiceLocator* locator) {
    // The lookup's result is dropped: a root that offers no tracer does not stop the settings from
    // being added.
    ozu::objptr_t<ozu::ITracer> tracer;
    (void)ozu::GetInterface(&root, tracer.Ref());
    // Each step runs only if the one before it succeeded, and the first failure is returned. What
    // was added before it stays in the root; nothing is rolled back here.
    result_t result = root.Add<qel::ICertificatesManager>(
        [](auto out) { return CreateCertificateStore(kCertificatesFolder.c_str(), out); });
    if (OZU_SUCCEEDED(result)) {
        result = root.Add<qel::ITrafficInterceptorConfig>([&](auto out) {
            return CreateTrafficInterceptorConfig(out, kNetSettingsPath.c_str(), tracer.get());
        });
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.Add<qel::IContainerSettingsHolder>([&](auto out) {
            return CreateContainerSettingsHolder(out, kContainerSettingsPath.c_str(), tracer.get());
        });
    }
    if (OZU_SUCCEEDED(result)) {
        result = AddPolicyStore(root, locator);
    }
    return result;
}

// The web anti-virus component and the anti-phishing component.
result_t AddWebProtection(RootLocator& root, ozu::IServiceLocator* locator) {
    const result_t result =
        root.Add<qel::IWebAvInfoProvider>([&](auto out) { return CreateWebAvInfo(locator, out); });
    return OZU_FAILED(result) ? result : root.Add<qel::IQelAntiPhishingFacadeControl>([](auto out) {
        return CreateAntiPhishing(SilentDetectPath(), out);
    });
}

// The store answers the inventory's readers and the inventory scans that replace it.
result_t AddInventory(RootLocator& root) {
    ozu::objptr_t<qel::IInventoryInfoProvider> store;
    result_t result = CreateInventoryStore(InventoryPath(), store.Ref());
    if (OZU_SUCCEEDED(result)) {
        // Both interfaces lead to the same object, so what a scan records is what the readers are
        // given. Two separate stores would leave the readers with old data.
        result = root.RegisterAs<qel::IInventoryInfoProvider, IInventoryRecorder>(store.get());
    }
    return result;
}

// One cache object answers both the file and the user questions.
result_t AddInfoCaches(RootLocator& root) {
    ozu::objptr_t<InfoCaches> caches;
    result_t result = CreateInfoCaches(caches.Ref());
    if (OZU_SUCCEEDED(result)) {
        // The cast hands the object over through one of its interfaces; RegisterAs then offers
        // that one object under all three. The caches are therefore shared by everyone who looks
        // up any of them.
        result = root.RegisterAs<qel::IFileInfoCache, qel::IUserInfoCache, IAccessingUsers>(
            static_cast<qel::IFileInfoCache*>(caches.get()));
    }
    return result;
}

// The facade of application control and its custom categories.
result_t AddApplicationControl(RootLocator& root) {
    ozu::objptr_t<ozu::IObject> facade;
    result_t result = CreateApplicationControl(facade.Ref());
    // The facade is held as a plain IObject, so it is registered by interface id instead of by
    // type. After a failure the loop registers nothing more, and the categories manager below is
    // not added either.
    for (const ozu::iid_t iid : {ozu::IidOf<app_control_ui::IApplicationInfoProvider>(),
                                 ozu::IidOf<app_control_ui::IApplicationCategorizer>()}) {
        if (OZU_SUCCEEDED(result)) {
            result = root.Register(iid, 0, facade.get());
        }
    }
    return OZU_FAILED(result) ? result : root.Add<qel::ICategoriesManager>([](auto out) {
        return CreateCategoriesManager(CategoriesPath(), out);
    });
}

}  // namespace

// Gives the table that ties manifest names to the functions that add the components. It is built
// on the first call and lives until the program ends, so the returned span may be kept. The order
// of the entries has no effect on the start, which follows the manifest. None of the entries uses
// the last argument, the start flag.
std::span<const ComponentClass> BuiltInComponents() {
    // A component here is ready once created: its work begins when it is asked for it.
    static const ComponentClass components[] = {
        {"protection_settings", [](RootLocator& root, ozu::IServiceLocator* locator,
                                   bool) { return AddProtectionSettings(root, locator); }},
        // The legacy platform's object tree, whose root carries the scanner's per-object messages.
        {"legacy_objects",
         [](RootLocator& root, ozu::IServiceLocator*, bool) { return AddLegacyRoot(root); }},
        {"cgroups",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             return root.Add<ICgroupsController>(
                 [](auto out) { return ozu::CreateInstanceAs<CgroupsController>(nullptr, out); });
         }},
        {"scanner", [](RootLocator& root, ozu::IServiceLocator* locator,
                       bool) { return scanner::AddScanEngine(root, locator); }},
        {"task_manager", [](RootLocator& root, ozu::IServiceLocator* locator,
                            bool) { return AddTaskManager(root, locator); }},
        {"backup", [](RootLocator& root, ozu::IServiceLocator* locator,
                      bool) { return backup::AddBackupStorage(root, locator); }},
        {"threat_data_storage",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             // A creator that needs nothing but the out pointer is handed over as it is. Where the
             // locator or a path must go in too, as for kernel_interceptor, a lambda adds it.
             return root.Add<IThreatDataStorageWrapper>(CreateThreatDataStorage);
         }},
        {"info_caches", [](RootLocator& root, ozu::IServiceLocator*, bool) { return AddInfoCaches(root); }},
        {"containers_monitor",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             // The name on the left is what the manifest must spell. Renaming an entry without
             // changing the manifest makes Start fail with eClassNotFound.
             return root.Add<containers::IContainersMonitor>(CreateContainersMonitor);
         }},
        {"kernel_interceptor",
         [](RootLocator& root, ozu::IServiceLocator* locator, bool) {
             return root.Add<IKernelInterceptor>(
                 [&](auto out) { return CreateKernelInterceptor(locator, out); });
         }},
        // The on-access scan, the engine of the File_Threat_Protection task.
        {"on_access", [](RootLocator& root, ozu::IServiceLocator* locator,
                         bool) { return on_access::AddOnAccess(root, locator); }},
        {"agreements",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             return root.Add<licensing::agreements::IAgreementsManager>(
                 [](auto out) { return CreateAgreementsManager(out); });
         }},
        {"product_information", [](RootLocator& root, ozu::IServiceLocator* locator,
                                   bool) { return AddProductInformation(root, locator); }},
        // cloud-network and network-agent settings, the cloud-network client, monitoring agent
        {"ixa_settings", [](RootLocator& root, ozu::IServiceLocator*, bool) { return AddIxaSettings(root); }},
        {"ixa_client",
         [](RootLocator& root, ozu::IServiceLocator* locator, bool) { return AddIxaClient(root, locator); }},
        {"monitoring_agent", [](RootLocator& root, ozu::IServiceLocator* locator,
                                bool) { return AddMonitoringAgent(root, locator); }},
        {"update", [](RootLocator& root, ozu::IServiceLocator* locator,
                      bool) { return AddUpdateServices(root, locator); }},
        {"backup_query_parser",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             return root.Add<qel::IBackupQueryParser>(CreateBackupQueryParser);
         }},
        {"event_query_parser",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             return root.Add<qel::IQueryFilterParser>(CreateEventQueryParser);
         }},
        // The protection components.
        {"user_manager",
         [](RootLocator& root, ozu::IServiceLocator* locator, bool) {
             return root.Add<qel::IQelUserManager>(
                 [&](auto out) { return CreateUserManager(locator, {}, out); });
         }},
        {"application_information",
         [](RootLocator& root, ozu::IServiceLocator* locator, bool) {
             return root.Add<qel::IAppInfoProvider>([&](auto out) {
                 return CreateAppInfoProvider(locator, CrashDumpFolder(),
                                              scanner::kDefaultBasesFolder.c_str(), out);
             });
         }},
        {"web_protection", [](RootLocator& root, ozu::IServiceLocator* locator,
                              bool) { return AddWebProtection(root, locator); }},
        {"inventory", [](RootLocator& root, ozu::IServiceLocator*, bool) { return AddInventory(root); }},
        {"application_control",
         [](RootLocator& root, ozu::IServiceLocator*, bool) { return AddApplicationControl(root); }},
        {"root_certificates",
         [](RootLocator& root, ozu::IServiceLocator* locator, bool) {
             return root.Add<qel::root_certificates::ICertificateManager>([&](auto out) {
                 return CreateRootCertificateStore(locator, RootCertificatesFolder(), out);
             });
         }},
        {"devices",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             return root.Add<qel::IDeviceListProvider>([](auto out) { return CreateDeviceList({}, out); });
         }},
        {"firewall",
         [](RootLocator& root, ozu::IServiceLocator*, bool) {
             return root.Add<qel::firewall::IFirewallState>(
                 [](auto out) { return CreateFirewallState({}, out); });
         }},
        {"host_blocker",
         [](RootLocator& root, ozu::IServiceLocator* locator, bool) {
             return root.Add<qel::host_blocker::IHostBlockerState>(
                 [&](auto out) { return CreateHostBlocker(locator, BlockedHostsPath(), out); });
         }},
    };
    return components;
}

// Reads one component name from each line, skipping blank lines and those that begin with #. The
// text "scanner", "# note", "", "backup" on four lines gives scanner and backup, in that order,
// which is the order Start creates them in. On a syntax error names is left empty, never half
// filled.
result_t ParseManifest(std::string_view text, std::vector<std::string>& names) {
    names.clear();
    std::vector<std::string> read;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string line(text.substr(0, end));
        // A last line without a line break has end at npos: substr then takes the rest, and the
        // whole text is consumed so that the loop ends. Otherwise one more character goes, the
        // line break itself.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Trimming also removes a carriage return, so a manifest with CR LF line ends reads the
        // same. It comes before the tests for a blank line and for #, so an indented remark is
        // skipped too.
        boost::algorithm::trim(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // A repeated name is an error rather than ignored, since Start would otherwise add the
        // same component to the root twice. A remark after a name on the same line fails here as
        // well, because the space and the # are not allowed in a name.
        if (!IsComponentName(line) || std::find(read.begin(), read.end(), line) != read.end()) {
            return ozu::eSyntaxError;
        }
        read.push_back(std::move(line));
    }
    names = std::move(read);
    return ozu::sOk;
}

// The span does not own the table, so the components must outlive the manager. The static table of
// BuiltInComponents does.
ServiceManager::ServiceManager(std::span<const ComponentClass> components) : m_components(components) {}

// After Stop there is nothing left to withdraw. Without it, for example after a failed Start, this
// takes the settings out of the root; the databases are not saved.
ServiceManager::~ServiceManager() {
    WithdrawServiceSettings();
}

void ServiceManager::WithdrawServiceSettings() {
    // The settings and m_root are set together and cleared together, so m_root is valid inside
    // this block and a second call does nothing. The root must therefore live until Stop or the
    // destructor has run.
    if (m_serviceSettings) {
        // The settings are closed before they leave the root, because a component may still hold a
        // reference to them after the root has let go.
        m_serviceSettings->Close();
        (void)m_root->Unregister(ozu::IidOf<IServiceManager>());
        m_serviceSettings.reset();
        m_root = nullptr;
    }
}

// Returns at the first failure without undoing the earlier steps: components already added stay in
// the root, and the settings stay registered until Stop or the destructor withdraws them.
result_t ServiceManager::Start(const app_core::loader::ServiceManagerParameters& parameters,
                               RootLocator& root, ozu::ITracer* tracer) {
    m_tracer = tracer;
    // At least one module path is needed even though no module is loaded here: the folder of the
    // first one is where the manifest is looked for.
    if (parameters.modulePaths.empty()) {
        return ozu::eInvalidArgument;
    }
    for (const auto& module : parameters.modulePaths) {
        // Only the file name is compared, so the folder does not matter:
        // lib/libkey_value_storage.so is accepted as libkey_value_storage.so. One unknown name
        // fails the start before a database is opened.
        const std::string file = std::filesystem::path(Narrow(module)).filename();
        if (std::find(std::begin(kBuiltInModules), std::end(kBuiltInModules), file) ==
            std::end(kBuiltInModules)) {
            OZU_TRACE(m_tracer, ozu::eTraceError, "Unknown framework module " << Narrow(module));
            return ozu::eModuleNotFound;
        }
    }
    // Pairs each store with its own path and its own save flag, so one can be saved while the
    // other is only read. The settings come first; if they fail, the storage is not opened.
    for (auto [store, path, save] :
         {std::tuple{&m_settings, &parameters.settingsDatabasePath, parameters.saveSettings},
          std::tuple{&m_storage, &parameters.storageDatabasePath, parameters.saveData}}) {
        ozu::CheckedResult opened = OZU_CHECKED_RESULT(OpenDatabase(m_tracer, *store, Narrow(*path), save));
        // A program run by a user may not reach the product's databases; one that is never written
        // back then starts empty, as on a first run.
        if (opened.code == ozu::eAccessDenied && !save) {
            OZU_TRACE(m_tracer, ozu::eTraceInfo,
                      "No access to the database " << Narrow(*path) << ", it starts empty");
            opened.code = ozu::sOk;
        }
        if (OZU_FAILED(opened.code)) {
            OZU_TRACE_FAILED_RESULT(m_tracer, opened.expression, opened.code,
                                    "Cannot open the database " << Narrow(*path));
            return opened.code;
        }
    }
    // Kept for Stop, and set only after both stores have been opened or allowed to start empty.
    m_saveSettings = parameters.saveSettings;
    m_saveData = parameters.saveData;
    // Before the components, which may keep their settings there.
    ozu::objptr_t<ServiceSettings> serviceSettings(
        new ozu::Object<ServiceSettings, ozu::SimpleObjectFactory>(&root, m_settings, m_saveSettings), false);
    if (const result_t registered = OZU_TRACE_CHECK_RESULT(
            m_tracer, root.Register<IServiceManager>(serviceSettings), "Cannot offer the service settings");
        OZU_FAILED(registered)) {
        return registered;
    }
    // Set only after the registration succeeded, so that WithdrawServiceSettings never unregisters
    // an entry that this manager did not put there.
    m_root = &root;
    m_serviceSettings = std::move(serviceSettings);

    // The manifest lies beside the first module: for lib/libbenchware_services.so and the name
    // components.txt it is lib/components.txt. An absolute manifest name replaces the folder
    // altogether, as the path operator does.
    const auto directory = std::filesystem::path(Narrow(parameters.modulePaths.front())).parent_path();
    const std::string manifestPath = directory / Narrow(parameters.manifestName);
    std::ifstream manifest(manifestPath);
    if (!manifest) {
        OZU_TRACE(m_tracer, ozu::eTraceError, "Cannot read the component manifest " << manifestPath);
        return ozu::eFileNotFound;
    }
    const std::string text{std::istreambuf_iterator<char>(manifest), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    // The whole text is checked before the first component is created, so a malformed manifest
    // creates none. A well-formed name that is not in the table is found only when its turn comes,
    // after the components named before it were added.
    const result_t parsed = ParseManifest(text, names);
    if (OZU_FAILED(parsed)) {
        OZU_TRACE(m_tracer, ozu::eTraceError, "Malformed component manifest " << manifestPath);
        return parsed;
    }
    // Starting is the default; the flag turns it off. The value goes to each add function and also
    // chooses the word in the trace line.
    const bool start = (parameters.flags & app_core::loader::kServiceManagerDoNotStart) == 0;
    // The components look up other services through the caller's locator when it gives one, but
    // they are registered in root in either case. A separate locator must therefore reach what
    // root offers if the components are to find each other.
    ozu::IServiceLocator* locator = parameters.locator != nullptr ? parameters.locator : &root;
    // Components named earlier are already in the root when a later one is added. One that looks
    // up another while it is being created must stand after it in the manifest.
    for (const std::string& name : names) {
        const auto found =
            std::find_if(m_components.begin(), m_components.end(),
                         [&](const ComponentClass& component) { return component.name == name; });
        if (found == m_components.end()) {
            OZU_TRACE(m_tracer, ozu::eTraceError, "Unknown component in the manifest: " << name);
            return ozu::eClassNotFound;
        }
        const result_t added = OZU_TRACE_CHECK_RESULT(m_tracer, found->add(root, locator, start),
                                                      "Cannot create component " << name);
        // The first component that cannot be created ends the start; those after it are not tried.
        if (OZU_FAILED(added)) {
            return added;
        }
        OZU_TRACE(m_tracer, ozu::eTraceInfo, "Component " << name << (start ? " started" : " created"));
    }
    return ozu::sOk;
}

// The settings are withdrawn before the databases are written, so the root no longer offers them
// while the stores are saved. The components are not removed here.
result_t ServiceManager::Stop() {
    WithdrawServiceSettings();
    result_t result = ozu::sOk;
    // Both stores are tried even if the first cannot be saved, so a fault in the settings does not
    // cost the storage its data. A store that is not to be saved is skipped and cannot affect the
    // result.
    for (auto [store, save] : {std::pair{&m_settings, m_saveSettings}, std::pair{&m_storage, m_saveData}}) {
        if (!save) {
            continue;
        }
        const result_t saved = OZU_TRACE_CHECK_RESULT(m_tracer, store->Save(), "Cannot save a database");
        if (OZU_FAILED(saved)) {
            // Only the first failure is kept: if both saves fail, the caller gets the code of the
            // settings database, and the trace tells of both.
            if (OZU_SUCCEEDED(result)) {
                result = saved;
            }
        }
    }
    return result;
}

}  // namespace platform
