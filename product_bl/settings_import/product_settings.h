#pragma once
// The service's product settings: the import of a whole settings change list, as the settings export
// writes it, through the service's settings import (SettingsImport) into the settings handlers and the
// task manager of the locator it is made with. All or nothing as far as the list goes:
// a list that does not apply, is of a newer version or changes what the policy locks changes no
// setting. Any thread may call it; the handlers and the task manager order the changes.

#include "ozu/object/object.h"
#include "qel_common/app_settings/product_settings.h"

namespace qel {

class ProductSettings : public ozu::object::Ifaces<IProductSettings> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator gives the settings handlers, the policy provider and the services the settings model
    // runs on, when an import asks for them; it is kept.
    explicit ProductSettings(ozu::IServiceLocator* locator);

    // The import's results of qel::IProductSettings, and 0xAD280006 when everything was imported but
    // the cloud-network usage, which waits for the statement to be accepted (message 401 tells so).
    result_t ImportSettings(const qel::settings::SettingsChangeList& changes,
                            const ozu::optional_t<bool>& useIxa, qel::ValidationMessages& messages) override;

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
};

// A component with one reference in *out.
result_t CreateProductSettings(ozu::IServiceLocator* locator, qel::IProductSettings** out);

}  // namespace qel
