#pragma once

// Registers the meta information of every settings record and of the structures they hold with the
// locator's meta-information provider, so that the storage serializer and the change application
// find them by structure id; each record is built when its id is first looked up. Any thread; registering
// twice is harmless.

#include "ozu/rtl/object.h"

namespace qel::settings {

// 0, or the first failure: the provider's absence or a structure id another record holds.
result_t RegisterSettingsMetaInfo(ozu::IServiceLocator* locator);

}  // namespace qel::settings
