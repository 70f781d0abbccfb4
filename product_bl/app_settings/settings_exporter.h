#pragma once
// The settings kept for an upgrade. qel::SettingsExporter writes the application, container and network
// settings as settings text to exported_settings.ini whenever one of them changes; the next version's
// first start imports that file through qel::SettingsImport. The exporter hears the settings-changed
// events on the event storer's thread (never on the thread that changes the settings, which holds the
// handler's mutex); the import is used by the one thread that starts the service.

#include <string>

#include "ozu/object/object.h"
#include "product_bl/app_settings/app_settings_handler.h"
#include "qel_common/events/event_interfaces.h"

namespace qel {

class SettingsExporter : public ozu::object::Ifaces<IEventsReceiver>,
                         public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                         private ozu::NonCopyable {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // handler must outlive the exporter.
    SettingsExporter(ozu::IServiceLocator* locator, const AppSettingsHandler& handler, std::string path);

    // Writes the file anew; a settings-changed event does the same.
    result_t Export();

    result_t OnMessageReceive(const Event& event) override;
    result_t GetReceiverName(ozu::types::string16_t& name) override;

private:
    const AppSettingsHandler& m_handler;
    const std::string m_path;
};

// The event filter of the exporter's subscription: the three settings-changed events.
EventFilter SettingsExporterFilter();

// An exported settings file split by the records it holds. Load reads it; the two imports apply the
// application settings (before the control socket opens) and then the network and container settings
// (once the service runs), as the product itself, without a policy check.
class SettingsImport {
public:
    // sOk; sFalse when there is no such file (nothing to import); the reader's failure otherwise.
    result_t Load(ozu::IServiceLocator* locator, const std::string& path);

    // Each returns the first failing import's code; sOk, or sFalse when there was nothing to import.
    result_t ImportInitial(IAppSettingsHandler& handler, ValidationMessages& messages) const;
    result_t ImportFinal(INetSettingsHandler& net, IContainerSettingsHandler& containers,
                         ValidationMessages& messages) const;

private:
    settings::SettingsChangeList m_appSettings;
    settings::SettingsChangeList m_containerSettings;
    settings::SettingsChangeList m_netSettings;
};

}  // namespace qel
