#pragma once

// The records that the service's protection components hand to the control tool and that the result
// printers show, as far as the printers read them (the backup storage's qel::BackupItem among them).
// Plain values.

#include <cstdint>

#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/tools/net_address/net_address.h"
#include "qel_common/types/enums.h"

namespace qel {

// The counters of a finished scan are the task manager's own record.
using ScanStatistics = ScanTaskStatistic;

namespace host_blocker {

// A host that the host blocker keeps blocked; times in seconds since 1970-01-01 UTC.
struct BlockedHost {
    tools::IpAddress host;  // family 4 or 6; any other family has no text
    int64_t blockTime = 0;
    int64_t unblockTime = 0;
};

}  // namespace host_blocker

namespace root_certificates {

struct Certificate {
    ozu::types::string8_t subject;
    ozu::types::string8_t serialNumber;
    ozu::types::string8_t issuer;
    ozu::datetime_t validFrom = 0;
    ozu::datetime_t validUntil = 0;
    ozu::types::string8_t sha256Fingerprint;
};

}  // namespace root_certificates
}  // namespace qel
