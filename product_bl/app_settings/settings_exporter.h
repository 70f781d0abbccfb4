#pragma once
// The settings kept for an upgrade. qel::SettingsExporter writes the application, container and network
// settings and the tasks with their settings as settings text to exported_settings.ini whenever one of
// the first three changes, and when the service stops; the next version's first start imports that
// file through qel::SettingsImport (product_bl/settings_import). The exporter hears the
// settings-changed events on the event storer's thread (never on the thread that changes the settings,
// which holds the handler's mutex).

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

}  // namespace qel
