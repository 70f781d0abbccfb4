#pragma once
// qel::ScopedServiceManagerInitializer: starts the platform's service manager for this program and
// stops it again when it goes out of scope. Its undo steps run in reverse order of recording, and
// none of them lets an exception out. Used by one thread, the one that runs the application.

#include <functional>
#include <vector>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/loader/app_core_loader.h"

namespace qel {

class ScopedServiceManagerInitializer {
public:
    // withPlatformContext: the program hosts components of the platform's own (the service does, the
    // control tool does not). Our platform keeps no context beside the service manager, so both
    // kinds of program take the same steps.
    explicit ScopedServiceManagerInitializer(bool withPlatformContext);
    ~ScopedServiceManagerInitializer();
    ScopedServiceManagerInitializer(const ScopedServiceManagerInitializer&) = delete;
    ScopedServiceManagerInitializer& operator=(const ScopedServiceManagerInitializer&) = delete;

    // What a program asks of its service manager. The databases are named within databaseDirectory;
    // the manifest is looked up in libraryDirectory, which also holds the modules benchware_services
    // and key_value_storage.
    struct Parameters {
        bool start = true;  // false: the manifest's components are created but not started
        ozu::types::string16_t settingsDatabase;
        ozu::types::string16_t storageDatabase;
        ozu::types::string16_t manifest;
        ozu::types::string16_t libraryDirectory;
        ozu::types::string16_t databaseDirectory;
        ozu::types::string16_t basesDirectory;
        ozu::types::string16_t cacheDirectory;
        bool saveSettings = false;  // write each database back when the service manager stops
        bool saveData = false;
    };

    // Asks loader to start the service manager as parameters say; the manifest's components are made
    // with locator. Returns the loader's result; the service manager is stopped at destruction only
    // when it was started.
    result_t Init(ozu::IServiceLocator* locator, app_core::loader::IApplicationInfrastructureLoader* loader,
                  const Parameters& parameters);

private:
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<app_core::loader::IApplicationInfrastructureLoader> m_loader;
    std::vector<std::function<void()>> m_undo;  // in order of recording
};

}  // namespace qel
