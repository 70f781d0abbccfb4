#pragma once

// Task settings tools of the service: which settings structure belongs to a task type, the scan-path
// and exclusion edits of the five scan-settings structures, and settings as settings text. The task
// type table is built once on first use under a once-only guard; afterwards any thread may call these
// on data it alone uses. A null tracer traces nothing.

#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings/scan_settings_change_list.h"

namespace qel::tools {

using TaskType = ozu::types::string16_t;

// The structure id of the task type's settings (names compared exactly); 0x8000004C for an unknown type.
result_t GetSettingsSerIdByTaskType(ozu::ITracer* tracer, const TaskType& type, ozu::types::serid_t& serid);

// 0 when settings are the task type's structure, 0x80000046 when they are another (or none), the
// lookup's failure for an unknown type.
result_t CheckSettingsByTaskType(ozu::ITracer* tracer, const TaskType& type,
                                 const ozu::any_struct_t& settings);

// Applies the edits in order to the scan scope of the settings: an added path that is there already
// is only switched on, a deleted path removes every area (or exclusion) of it. Stops at the first
// failure, keeping the edits before it: 0x80000046 for an unknown kind or action or settings without a
// scan scope, 0x8000004C for a deleted path that is not there, 0x8000004B when adding fails.
result_t ModifyScanSettings(ozu::ITracer* tracer, const qel::settings::ScanSettingsChangeList& changes,
                            ozu::any_struct_t& settings);

// The settings as settings text without its last line feed; empty for an empty holder or when the
// text cannot be made.
ozu::types::string8_t SettingsToString(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings);

}  // namespace qel::tools
