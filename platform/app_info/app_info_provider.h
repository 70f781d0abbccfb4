#pragma once
// The platform's application information (qel::IAppInfoProvider), gathered at every call from what the
// service knows: the product's name and version from the start-up data, the installation date, the
// scanning engine's signatures (loaded while the engine is there: its built-in ones and its lists,
// released when the newest list, else the engine's library, was written), the policy in force, the
// update component's state, the cloud-network usage of the application settings, whether a crash dump
// was written. No protection component runs here, so every one is unavailable (in a container: not
// available in a container). Any thread may call it.

#include <string>

#include "ozu/object/object.h"
#include "qel_common/app_info/app_info.h"

namespace platform {

class AppInfoProvider : public ozu::object::Ifaces<qel::IAppInfoProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // dumps: the folder of the crash dumps; bases: the folder of the signature lists.
    AppInfoProvider(ozu::IServiceLocator* locator, std::string dumps, std::string bases);

    // Fails only when the start-up data cannot be had.
    result_t GetAppInfo(qel::AppInfo& info) const override;

private:
    ozu::IServiceLocator* m_locator;  // not counted: the locator outlives its components
    const std::string m_dumps;
    const std::string m_bases;
};

// The service's crash dump folder.
std::string CrashDumpFolder();

result_t CreateAppInfoProvider(ozu::IServiceLocator* locator, std::string dumps, std::string bases,
                               qel::IAppInfoProvider** out);

}  // namespace platform
