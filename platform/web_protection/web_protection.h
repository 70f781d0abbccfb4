#pragma once
// The platform's web protection components. No web traffic is intercepted on these machines, so the web
// anti-virus component (qel::IWebAvInfoProvider) has no automatic and no built-in exclusions; its user
// exclusions are the trusted addresses of the "Web_Threat_Protection" task, read from the task
// manager at every call. The anti-phishing component (qel::IQelAntiPhishingFacadeControl) keeps its
// silent-detection switch in a root-only file of the service's private data. Any thread may call them.

#include <mutex>
#include <string>

#include "ozu/object/object.h"
#include "qel_common/protection/web_protection.h"

namespace platform {

class WebAvInfo : public ozu::object::Ifaces<qel::IWebAvInfoProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit WebAvInfo(ozu::IServiceLocator* locator);

    result_t GetAutoSslExcludes(qel::ssl::Excludes& excludes) const override;
    result_t GetTrafmonSslExcludes(qel::ssl::Excludes& excludes) const override;
    // The task manager's failure when the task's settings cannot be read.
    result_t GetUserSslExcludes(qel::ssl::Excludes& excludes) const override;
    result_t ClearAutoSslExcludes() override;

private:
    ozu::IServiceLocator* m_locator;  // not counted: the locator outlives its components
};

class AntiPhishing : public ozu::object::Ifaces<qel::IQelAntiPhishingFacadeControl> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit AntiPhishing(std::string path);

    // False until it is set.
    result_t GetSilentDetect(bool& silent) const override;
    result_t SetSilentDetect(bool silent) override;

private:
    const std::string m_path;
    mutable std::mutex m_mutex;
};

// The switch's place in the service's private data.
std::string SilentDetectPath();

result_t CreateWebAvInfo(ozu::IServiceLocator* locator, qel::IWebAvInfoProvider** out);
result_t CreateAntiPhishing(std::string path, qel::IQelAntiPhishingFacadeControl** out);

}  // namespace platform
