#pragma once

// The records that the service's protection components hand to the control tool and that the result
// printers show, as far as the printers read them (the backup storage's qel::BackupItem among them).
// Plain values.

#include <cstdint>

#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/protection/host_blocker.h"
#include "qel_common/protection/root_certificates.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/tools/net_address/net_address.h"
#include "qel_common/types/enums.h"

namespace qel {

// The counters of a finished scan are the task manager's own record.
using ScanStatistics = ScanTaskStatistic;

// host_blocker::BlockedHost and root_certificates::Certificate are the records of their components'
// interfaces.

}  // namespace qel
