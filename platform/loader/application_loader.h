#pragma once
// The platform's application loader, the object that libapp_core_legacy.so hands out: Run builds the
// root services from the run settings, installs the crash handling when the run options ask for it,
// lends the application an infrastructure loader (root locator, service manager) and a state
// reporter, runs it once on the calling thread and tears everything down again.

#include "ozu/object/object.h"
#include "platform/app_core_legacy/root_services.h"
#include "qel_common/loader/app_core_loader.h"

namespace platform {

class ApplicationLoader : public ozu::object::Ifaces<app_core::loader::IApplicationLoader> {
public:
    // How the root services are built: CreateRootServices in the library, a smaller set in tests.
    using RootServicesFactory = result_t (*)(const RootServicesOptions& options, ozu::IServiceLocator** out);

    // REQUIRES: the factory's locator is a RootLocator.
    explicit ApplicationLoader(RootServicesFactory createRoot) : m_createRoot(createRoot) {}

    // The application's result; the root services' failure when they cannot be built (nothing runs).
    result_t Run(const app_core::loader::RunSettings& settings, uint32_t runOptions,
                 const app_core::loader::DumpSettings& dumps, const char16_t* arguments,
                 app_core::loader::IApplicationController* application) override;

private:
    RootServicesFactory m_createRoot;
};

}  // namespace platform
