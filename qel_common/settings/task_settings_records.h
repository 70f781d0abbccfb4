#pragma once
// The settings records of all task types, for code that expands the rows of task_types.def with
// their records (each row names its record within qel::settings).

#include "qel_common/settings/app_control_settings.h"
#include "qel_common/settings/backup_settings.h"
#include "qel_common/settings/behavior_detection_settings.h"
#include "qel_common/settings/container_scan_settings.h"
#include "qel_common/settings/device_control_settings.h"
#include "qel_common/settings/edr_agent_settings.h"
#include "qel_common/settings/encryption_guard_settings.h"
#include "qel_common/settings/fim_settings.h"
#include "qel_common/settings/firewall_settings.h"
#include "qel_common/settings/ids_settings.h"
#include "qel_common/settings/inventory_scan_settings.h"
#include "qel_common/settings/removable_drives_settings.h"
#include "qel_common/settings/rollback_settings.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/settings/update_settings.h"
#include "qel_common/settings/web_settings.h"
