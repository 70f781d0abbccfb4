#pragma once
// The bundle of the product's settings (qel_common/settings/exported_settings.h), as the service keeps
// it for an upgrade.

#include "ozu/rtl/object.h"
#include "qel_common/settings/exported_settings.h"

namespace qel {

// Makes qel::settings::ExportedSettings and its task parts known to the locator's meta information.
result_t RegisterExportedSettingsMetaInfo(ozu::IServiceLocator* locator);

}  // namespace qel
