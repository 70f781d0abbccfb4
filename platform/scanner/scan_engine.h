#pragma once
// The platform's one scanning engine: every scan hands it its objects. For each object it applies the
// scanning task's settings (its exclusion masks, size and time limits), asks the product's exclusion
// matcher (exclude::IFileMatch of its locator, or its own when the product has none) with what it knows
// of the object, reads only the bytes its signatures need, and for a detection that neither the object
// scanner's skipped detect types nor the task's excluded threats leave out asks the product's decider
// (threats_disinfect::IAskTreatAction) to choose between Delete and Skip. An object is removed only once a
// copy of it is in the backup storage (backup::IBackupStore), and only while it is the object that was
// scanned: the copy and the digests are read from the descriptor the scan read. When it cannot be removed
// its copy is given up again and that is reported. It answers its own exclude::IFileMatch and
// exclude::IFileMatchRules under the key exclude::files::eCLSID, keeping the rule list given to
// SetExcludeList. Observers (scan_observer.h) hear of every object and threat; the product hears of the
// processing of each threat through antimalware::facade::IThreatProcessingEventsSubscription, and of each
// object through the messages sent to the legacy platform's root object (object_messages.h) when
// vantor::ILegacyRoot is in the locator: an object excluded by a mask or the matcher, a special file, one
// over the size limit, an empty one or one gone is not processed, one that cannot be opened or read, or
// not within the time limit, fails, the others are started and done; the end of each run is told last.
//
// Any thread may call it; each run of a scan is used by one thread. REQUIRES: the locator outlives the
// engine; it answers the tracer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "platform/scanner/scan_observer.h"
#include "platform/scanner/scanned_object.h"
#include "platform/scanner/signatures.h"
#include "qel_common/antimalware/bases_load_events.h"
#include "qel_common/antimalware/file_match.h"
#include "qel_common/antimalware/threat_processing.h"
#include "qel_common/task_manager/scan_task_statistic.h"
#include "qel_common/task_manager/scan_tasks.h"

namespace platform::scanner {

// One run of a scan: the engine's view of the objects of one walk. One thread at a time.
class ObjectScan {
public:
    virtual ~ObjectScan() = default;
    // Scans one object of the run and counts it.
    virtual void Scan(const ScannedObject& object) = 0;
    // What the run has counted so far: objects read, detected, removed, left as they are and not read.
    virtual const qel::ScanTaskStatistic& Statistic() const = 0;
    // The run's objects are all scanned: the receivers hear of its end and have reported every object of
    // it when this returns. Once; the run's end does it when it was not done.
    virtual void Finish() {}
};

class ObjectCheck;

// The engine as the platform's own scans reach it in the locator.
class IScanEngine : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x6A3F0C55);

    // A new run for the task: the signature lists, the object scanner's settings and the files that
    // this process holds open are read now, the product's matcher and decider are fetched now.
    virtual result_t BeginScan(const ScanRunInfo& info, std::unique_ptr<ObjectScan>& scan) = 0;
    // A check of single objects that the caller holds open (object_check.h), begun as a scan is.
    virtual result_t BeginObjectCheck(const ScanRunInfo& info, std::unique_ptr<ObjectCheck>& check) = 0;
    // Reads the signature lists again, as an update does, and tells the bases subscribers how that went.
    virtual result_t UpdateBases() = 0;

protected:
    ~IScanEngine() = default;
};

struct EngineOptions {
    std::string basesFolder = kDefaultBasesFolder.c_str();
    // The folder of the descriptors of this process, whose files are never opened.
    std::string ownDescriptors = "/proc/self/fd";
};

class ProcessingEventsObserver;
struct ScanContext;

class ScanEngine : public ozu::object::Ifaces<IScanEngine, exclude::IFileMatch, exclude::IFileMatchRules,
                                              qel::IQelSafeScanControl,
                                              antimalware::facade::IThreatProcessingEventsSubscription,
                                              antimalware::IBasesLoadEventsSubscription> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    ScanEngine(ozu::IServiceLocator* locator, EngineOptions options);

    result_t BeginScan(const ScanRunInfo& info, std::unique_ptr<ObjectScan>& scan) override;
    // In object_check.cpp.
    result_t BeginObjectCheck(const ScanRunInfo& info, std::unique_ptr<ObjectCheck>& check) override;

    // The engine's own matcher: an object is excluded when a rule of the list matches it.
    result_t MatchExclude(const exclude::match_params_t& params, ozu::bool_t& excluded) override;
    result_t SetExcludeList(const exclude::detect_vec& rules) override;
    result_t GetExcludeList(exclude::detect_vec& rules) override;

    // While the safe-scan mode is on, a detection is reported and its object left as it is, whatever the
    // decider answers; the mode lasts until it is set off or the service stops.
    result_t GetSafeScanMode(bool& enabled) const override;
    result_t SetSafeScanMode(bool enabled) override;

    result_t UpdateBases() override;

    // events hears of the threats of the runs begun from now on.
    result_t Subscribe(antimalware::facade::IThreatProcessingEvents* events) override;
    result_t Unsubscribe(antimalware::facade::IThreatProcessingEvents* events) override;

    // events hears at once of the load made when the engine started, then of every update. REQUIRES: not
    // called from within a bases notification.
    result_t Subscribe(antimalware::IBasesLoadEvents* events) override;
    result_t Unsubscribe(antimalware::IBasesLoadEvents* events) override;

    // Reads the signature lists for the subscribers: when the engine starts, and for every update.
    void LoadBases(antimalware::bases_load_reason::Type reason);

    // Observers hear of the runs begun after they were added, until they are removed.
    void AddObserver(std::shared_ptr<ScanObserver> observer);
    void RemoveObserver(const ScanObserver* observer);

    bool SafeScan() const noexcept { return m_safeScan.load(std::memory_order_acquire); }

    // A new threat id, unique while the engine lives.
    std::uint64_t NextThreatId() noexcept { return ++m_lastThreatId; }
    // A new run id, unique while the engine lives.
    std::uint64_t NextRunId() noexcept { return ++m_lastRunId; }
    // The locator the engine was made with.
    ozu::IServiceLocator* Locator() const noexcept { return m_locator.get(); }

private:
    // What a scan or a check begun now works with (scan_context.h).
    ScanContext Gather(const ScanRunInfo& info);

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    const EngineOptions m_options;
    std::shared_mutex m_rulesMutex;
    exclude::detect_vec m_rules;
    std::atomic<bool> m_hasRules{false};  // spares the lock of every question while the list is empty
    std::mutex m_observersMutex;
    std::vector<std::shared_ptr<ScanObserver>> m_observers;
    std::atomic<std::uint64_t> m_lastThreatId{0};
    std::atomic<std::uint64_t> m_lastRunId{0};
    std::atomic<bool> m_safeScan{false};
    std::mutex m_subscribersMutex;  // never held with m_observersMutex
    std::vector<std::shared_ptr<ProcessingEventsObserver>> m_subscribers;
    std::mutex m_basesMutex;         // guards the two below
    std::shared_mutex m_basesCalls;  // shared while a bases subscriber is called
    LoadedLists m_startLoad;         // the load made when the engine started
    std::vector<ozu::objptr_t<antimalware::IBasesLoadEvents>> m_basesSubscribers;
};

// Creates the engine over locator (in which it finds the product's matcher and decider and the backup
// storage, falling through to root) and registers it in root as IScanEngine,
// antimalware::facade::IThreatProcessingEventsSubscription and qel::IQelSafeScanControl, and as
// exclude::IFileMatch and exclude::IFileMatchRules under exclude::files::eCLSID; the threats manager that
// hears it as threats::IManager and qel::IQelThreatsInfoProvider; and the container scan factory, which
// refuses.
result_t AddScanEngine(RootLocator& root, ozu::IServiceLocator* locator, EngineOptions options = {});

}  // namespace platform::scanner
