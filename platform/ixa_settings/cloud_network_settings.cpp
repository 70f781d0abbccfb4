/*
 * Keeps the cloud network's proxy settings and private-cloud switch in one record and registers
 * the object that holds it, together with the Telvo port list, in the root locator. The setters
 * change their own fields through the record's Update and leave the others as they are, and the
 * getter reads from a single copy.
 */
#include "platform/ixa_settings/cloud_network_settings.h"

#include "platform/ixa_settings/telvo_ports.h"
#include "qel_common/settings_validator/value_validators.h"

namespace platform {

result_t CloudNetworkSettings::SetProxySettings(const qel::settings::PmxIxaSettings& settings) {
    qel::ValidationMessages ignored;
    result_t valid = ozu::sOk;
    // The server is validated even when useProxy is false, so a bad one cannot be stored for later
    // use. The messages are dropped; the caller learns only eInvalidArgument.
    qel::validators::ValidateProxy(nullptr, settings.proxyServer, ignored, valid);
    if (OZU_FAILED(valid)) {
        return ozu::eInvalidArgument;
    }
    return m_record.Update([&](CloudNetworkRecord& record) {
        record.useProxy = settings.useProxy;
        record.proxyServer = settings.proxyServer;
    });
}

result_t CloudNetworkSettings::GetProxySettings(qel::settings::PmxIxaSettings& settings) const {
    try {
        // Both fields come from one copy, so they belong to the same state of the record.
        // Exceptions are turned into a result code and do not leave the method.
        const CloudNetworkRecord record = m_record.Get();
        settings.useProxy = record.useProxy;
        settings.proxyServer = record.proxyServer;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t CloudNetworkSettings::SetToDefault() {
    return m_record.Update([](CloudNetworkRecord& record) {
        // The defaults are those of a freshly constructed PmxIxaSettings. privateCloud is not
        // reset.
        const qel::settings::PmxIxaSettings defaults;
        record.useProxy = defaults.useProxy;
        record.proxyServer = defaults.proxyServer;
    });
}

result_t CloudNetworkSettings::SetPCloudMode(bool enabled) {
    return m_record.Update([&](CloudNetworkRecord& record) { record.privateCloud = enabled; });
}

result_t CreateCloudNetworkSettings(CloudNetworkSettings** out, const std::string& path,
                                    ozu::ITracer* tracer) {
    return CreateLoaded(out, path, tracer);
}

result_t AddIxaSettings(RootLocator& root) {
    ozu::objptr_t<ozu::ITracer> tracer;
    (void)ozu::GetInterface(&root, tracer.Ref());
    ozu::objptr_t<CloudNetworkSettings> cloud;
    ozu::objptr_t<TelvoPortList> ports;
    result_t result =
        CreateCloudNetworkSettings(cloud.Ref(), kCloudNetworkSettingsPath.c_str(), tracer.get());
    // Both objects are created before either is registered, so a port list that cannot be created
    // leaves neither interface set in root.
    if (OZU_SUCCEEDED(result)) {
        result = CreateTelvoPortList(ports.Ref(), kTelvoPortsPath.c_str(), tracer.get());
    }
    if (OZU_SUCCEEDED(result)) {
        result = root.RegisterAs<qel::IIxaProxySettings, qel::IPCloudModeControl>(
            static_cast<qel::IIxaProxySettings*>(cloud.get()));
    }
    return OZU_SUCCEEDED(result) ? root.RegisterAs<qel::ITelvoPorts>(ports.get()) : result;
}

}  // namespace platform
