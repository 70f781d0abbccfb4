#pragma once
// What the engine does to a detected object, whichever of its scans found it: the threat the product is
// told of, the action the decider chooses out of those the scan offers, and a removal that keeps a copy
// of the object in the backup storage first and gives the copy up again when the removal fails. The
// observers hear of every step; the scan's statistic counts them.
//
// A Treatment lives as long as one call of its scan; one thread at a time uses it.

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backup/backup_store.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/scan_observer.h"
#include "platform/scanner/threat_info.h"
#include "qel_common/task_manager/scan_task_statistic.h"

namespace platform::scanner {

struct Treatment {
    ScanEngine& engine;
    const ScanRunInfo& info;
    ozu::ITracer* tracer;
    threats_disinfect::IAskTreatAction* decider;  // none: the fallback action
    backup::IBackupStore* backupStore;            // none: nothing can be removed
    const std::vector<std::shared_ptr<ScanObserver>>& observers;
    qel::ScanTaskStatistic& statistic;

    template <class F>
    void Notify(F&& tell) const {
        for (const auto& observer : observers) {
            tell(*observer);
        }
    }

    // The threat of the object open as fd, with its digests and where it can be reopened.
    ozu::objptr_t<ThreatInfo> MakeThreat(int fd, const std::string& path, const ozu::types::string16_t& name,
                                         const Signature& signature, std::uint32_t offered,
                                         std::optional<std::uint64_t> accessingProcess = {}) const;

    // The decider's choice out of offered; fallback without a decider or when it fails, whose outcome
    // the trace line tells.
    threats_disinfect::Actions::Type AskAction(ThreatInfo& threat, const std::string& path,
                                               std::uint32_t offered,
                                               threats_disinfect::Actions::Type fallback,
                                               const char* fallbackOutcome) const;

    // Keeps a copy of the object open as fd (scanned: its status when it was read) in the backup
    // storage, then calls remove; when the copy cannot be kept, the object stays. Deleted once removed,
    // Untreated otherwise, with the threat's reason.
    antimalware::ThreatStatus::Type BackUpAndRemove(ThreatInfo& threat, int fd, const std::string& path,
                                                    const ozu::types::string16_t& name,
                                                    const struct stat& scanned, const Signature& signature,
                                                    const std::function<result_t()>& remove) const;
};

// The detect types the object scanner's settings leave unreported; none when they cannot be read.
std::vector<std::uint32_t> SkippedDetectTypes(ozu::IServiceLocator* locator, ozu::ITracer* tracer);

// Whether the product's matcher (match; the engine's own without one) leaves the object at path out of
// the run, or with a verdict its detection; a question that fails leaves it in.
bool IsExcluded(ScanEngine& engine, exclude::IFileMatch* match, const ScanRunInfo& info, ozu::ITracer* tracer,
                const ozu::types::string16_t& path, const exclude::object_facts_t* facts,
                const char16_t* verdict);

}  // namespace platform::scanner
