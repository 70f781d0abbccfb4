#pragma once

// Registers the meta information of the task, network, container and policy settings records
// (qel_common/settings/*_settings.h) and of the structures they hold with the locator's
// meta-information provider, so that the serializers and the change application find them by
// structure id; each record is built when its id is first looked up. The application, scan, file-integrity
// and encryption-guard records and the schedule are registered by RegisterSettingsMetaInfo. Any thread;
// registering twice is harmless.

#include "ozu/rtl/object.h"

namespace qel::settings {

// 0, or the first failure: the provider's absence or a structure id another record holds.
result_t RegisterSettingsRecordsMetaInfo(ozu::IServiceLocator* locator);

}  // namespace qel::settings
