/*
 * Builds module, database and directory paths from the caller's parameters and asks the loader to
 * start the service manager with them. Each acquired thing is paired with a closure in m_undo,
 * which the destructor replays. How far Init got therefore decides what teardown does.
 */
#include "qel_common/loader/service_manager_initializer.h"

#include "qel_common/tools/startup_text/startup_text.h"

namespace qel {
namespace {

constexpr const char16_t* kModules[] = {u"benchware_services", u"key_value_storage"};

}  // namespace

ScopedServiceManagerInitializer::ScopedServiceManagerInitializer(bool /*withPlatformContext*/) {}

ScopedServiceManagerInitializer::~ScopedServiceManagerInitializer() {
    // Backwards matters here: the stop step calls through m_loader, which the earlier recorded
    // step resets. m_tracer is a member, so it outlives both steps.
    for (auto step = m_undo.rbegin(); step != m_undo.rend(); ++step) {
        try {
            (*step)();
        } catch (...) {
            // Teardown goes on with the next step whatever this one did.
        }
    }
}

result_t ScopedServiceManagerInitializer::Init(ozu::IServiceLocator* locator,
                                               app_core::loader::IApplicationInfrastructureLoader* loader,
                                               const Parameters& wanted) {
    if (locator == nullptr || loader == nullptr) {
        return ozu::eInvalidArgument;
    }
    const result_t tracer = ozu::GetInterface(locator, m_tracer.Ref());
    if (OZU_FAILED(tracer)) {
        return tracer;
    }
    app_core::loader::ServiceManagerParameters parameters;
    // Each name becomes a file in the library directory, so benchware_services gives
    // libbenchware_services.so.
    for (const char16_t* module : kModules) {
        ozu::types::string16_t file(u"lib");
        file += module;
        file += u".so";
        parameters.modulePaths.push_back(tools::JoinPath(wanted.libraryDirectory, file));
    }
    parameters.settingsDatabasePath = tools::JoinPath(wanted.databaseDirectory, wanted.settingsDatabase);
    parameters.saveSettings = wanted.saveSettings;
    parameters.storageDatabasePath = tools::JoinPath(wanted.databaseDirectory, wanted.storageDatabase);
    parameters.saveData = wanted.saveData;
    parameters.manifestName = wanted.manifest;
    parameters.basesDirectory = wanted.basesDirectory;
    parameters.cacheDirectory = wanted.cacheDirectory;
    parameters.flags = wanted.start ? 0 : app_core::loader::kServiceManagerDoNotStart;
    parameters.locator = locator;

    m_loader = loader;
    // Recorded before the start is tried, so after a failed start destruction only drops the
    // loader reference and never calls StopServiceManager.
    m_undo.emplace_back([this] { m_loader.reset(); });
    const result_t result = OZU_TRACE_CHECK_RESULT(m_tracer.get(), m_loader->StartServiceManager(parameters),
                                                   "Cannot start the service manager");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The closures capture this, so the object must stay at its address until they have run; the
    // deleted copy operations keep to that.
    m_undo.emplace_back([this] {
        (void)OZU_TRACE_CHECK_RESULT(m_tracer.get(), m_loader->StopServiceManager(),
                                     "Cannot stop the service manager");
    });
    return result;
}

}  // namespace qel
