#pragma once

// The product settings: a component of the platform that imports a whole settings change list, as the
// product's settings export writes it, into the application, network and container settings. Any
// thread may call it.

#include "ozu/containers/optional.h"
#include "ozu/rtl/object.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel {

class IProductSettings : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5c6fb911);

    // useIxa is the caller's answer to the cloud-network statement, needed for an import that switches
    // the cloud network on; empty when there is none. 0x8000005E for settings that cannot be parsed,
    // 0x8000005B for settings of a newer version than the product's, 0xAD280003 for settings that the
    // policy locks; otherwise the import's result, its messages in messages.
    virtual result_t ImportSettings(const settings::SettingsChangeList& changes,
                                    const ozu::optional_t<bool>& useIxa, ValidationMessages& messages) = 0;

protected:
    ~IProductSettings() = default;
};

}  // namespace qel
