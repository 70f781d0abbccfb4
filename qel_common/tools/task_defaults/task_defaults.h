#pragma once
// The default settings of a new task of each task type, as the service seeds its tasks with them and
// the control tool builds them before it creates a task. Stateless; any thread may call it.

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"

namespace qel::tools {

// Fills settings with the default record of taskType for a task named taskName (replacing what it
// held) and returns 0; 0x80000042 with settings untouched for an unknown type (names are
// case-sensitive). Throws when the locator has no allocator or the record is not registered with
// its meta-information provider.
result_t MakeDefaultTaskSettings(ozu::IServiceLocator* locator, const ozu::types::string16_t& taskName,
                                 const ozu::types::string16_t& taskType, ozu::any_struct_t& settings);

}  // namespace qel::tools
