#pragma once
// The platform's service manager: checks the framework modules it is asked for (all built into this
// library), opens the settings and storage databases, offers the settings of the platform's services
// (IServiceManager) in the root locator while it runs, and creates the components that the component
// manifest names (format in doc/component_manifest.md) with the locator of its parameters, each of
// which registers itself in the root locator and lives as long as that locator. Started and stopped by the
// infrastructure loader on the application's thread; not itself thread-safe.

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ozu/trace/trace.h"
#include "platform/root_locator/root_locator.h"
#include "platform/service_manager/service_settings.h"
#include "platform/storage_db/key_value_store.h"
#include "qel_common/loader/app_core_loader.h"

namespace platform {

// One component that a manifest may name.
struct ComponentClass {
    std::string_view name;
    // Creates the component over locator (which falls through to root), registers it in root and,
    // when start is true, starts it.
    std::function<result_t(RootLocator& root, ozu::IServiceLocator* locator, bool start)> add;
};

// The components this platform carries.
std::span<const ComponentClass> BuiltInComponents();

// The component names of a manifest's text, in order: eSyntaxError for a name given twice or a line
// that is not a name.
result_t ParseManifest(std::string_view text, std::vector<std::string>& names);

class ServiceManager {
public:
    explicit ServiceManager(std::span<const ComponentClass> components = BuiltInComponents());
    ~ServiceManager();
    ServiceManager(const ServiceManager&) = delete;
    ServiceManager& operator=(const ServiceManager&) = delete;

    // eModuleNotFound for a module this platform does not carry, the store's result for a database
    // that cannot be opened, eFileNotFound for a missing manifest, eClassNotFound for a component it
    // does not know, or the first component's failure.
    result_t Start(const app_core::loader::ServiceManagerParameters& parameters, RootLocator& root,
                   ozu::ITracer* tracer);
    // Withdraws IServiceManager, then saves the databases that the parameters asked to save; the first
    // failure is returned.
    result_t Stop();

    KeyValueStore& Settings() { return m_settings; }
    KeyValueStore& Storage() { return m_storage; }

private:
    // Closes the service settings and takes them out of the root locator.
    void WithdrawServiceSettings();

    std::span<const ComponentClass> m_components;
    ozu::ITracer* m_tracer = nullptr;
    KeyValueStore m_settings;
    KeyValueStore m_storage;
    bool m_saveSettings = false;
    bool m_saveData = false;
    RootLocator* m_root = nullptr;  // while the service settings are registered there
    ozu::objptr_t<ServiceSettings> m_serviceSettings;
};

}  // namespace platform
