#pragma once
// The cloud-network settings of the platform: the proxy through which the cloud network is reached and
// the private-cloud mode, as qel::IIxaProxySettings and qel::IPCloudModeControl over one root-only file,
// private/storage/cloudNetwork.xml (doc/app_settings_xml.md). Any thread may call it.

#include <string>

#include "install/install_paths.h"
#include "ozu/meta/describe.h"
#include "ozu/object/object.h"
#include "platform/ixa_settings/kept_record.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/ixa/ixa_settings.h"

namespace platform {

inline constexpr auto& kCloudNetworkSettingsPath = qel::install::kCloudNetworkFile;

struct CloudNetworkRecord {
    bool useProxy = false;
    ozu::types::string16_t proxyServer;  // URL, user information included
    bool privateCloud = false;
};

class CloudNetworkSettings : public ozu::object::Ifaces<qel::IIxaProxySettings, qel::IPCloudModeControl> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    CloudNetworkSettings(std::string path, ozu::ITracer* tracer) : m_record(std::move(path), tracer) {}

    result_t Load() { return m_record.Load(); }

    result_t SetProxySettings(const qel::settings::PmxIxaSettings& settings) override;
    result_t GetProxySettings(qel::settings::PmxIxaSettings& settings) const override;
    result_t SetToDefault() override;
    result_t SetPCloudMode(bool enabled) override;

private:
    KeptRecord<CloudNetworkRecord> m_record;
};

// The settings kept at path, loaded, with one reference; a damaged file gives way to its last good copy
// or the defaults and is reported, traced by tracer (may be null).
result_t CreateCloudNetworkSettings(CloudNetworkSettings** out,
                                    const std::string& path = kCloudNetworkSettingsPath.c_str(),
                                    ozu::ITracer* tracer = nullptr);

// Creates the cloud-network settings and the network agent's port list (telvo_ports.h) over their files,
// traced by root's tracer, and registers them in root as their interfaces.
result_t AddIxaSettings(RootLocator& root);

}  // namespace platform

template <>
struct ozu::meta::Described<platform::CloudNetworkRecord> {
    using T = platform::CloudNetworkRecord;
    static constexpr ozu::types::serid_t kId = 0x7A5C0351;
    static constexpr const char* kName = "platform::CloudNetworkRecord";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, useProxy, "UseProxy"),
                                               OZU_META_NAMED_FIELD(T, proxyServer, "ProxyServer"),
                                               OZU_META_NAMED_FIELD(T, privateCloud, "PrivateCloudMode")};
};
