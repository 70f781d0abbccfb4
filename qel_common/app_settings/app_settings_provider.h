#pragma once

// The current application settings as the components inside the service read them. Implemented by the
// application settings handler; any thread may call it.

#include "ozu/rtl/object.h"
#include "qel_common/settings/app_settings.h"

namespace qel {

class INonRemoteAppSettingsProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x345E2EB8);

    // Fills settings with the current application settings; on failure settings is unspecified.
    virtual result_t GetShadowedAppSettings(settings::AppSettings& settings) = 0;

protected:
    ~INonRemoteAppSettingsProvider() = default;
};

}  // namespace qel
