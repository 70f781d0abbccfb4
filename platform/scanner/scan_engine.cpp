/*
 * Runs signature scans over objects handed in one by one and keeps the services around them:
 * exclusion rules, the safe-scan mode, and subscriptions to threat processing and to the loading
 * of signature lists. BeginScan gathers a context, the process's own open files and the task's
 * limits into a ScanRun, which takes an object through exclusion, opening, limits, matching and
 * treatment. Signatures, observers and task settings are fixed when a run begins, so changes to
 * them reach only later runs, while the engine's exclusion rules and the safe-scan mode are asked
 * as objects come. AddScanEngine builds and registers the whole.
 */
#include "platform/scanner/scan_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/fs/unique_fd.h"
#include "ozu/text/convert.h"
#include "platform/backup/backup_store.h"
#include "platform/scanner/container_scan_factory.h"
#include "platform/scanner/object_messages.h"
#include "platform/scanner/own_files.h"
#include "platform/scanner/processing_events_observer.h"
#include "platform/scanner/scan_context.h"
#include "platform/scanner/threat_info.h"
#include "platform/scanner/threats_manager.h"
#include "platform/scanner/treatment.h"
#include "qel_common/antimalware/treat_action.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/excluded_threats/excluded_threats.h"
#include "qel_common/tools/masks/masks.h"
#include "qel_common/tools/masks/wildcard.h"

namespace platform::scanner {
namespace {

using antimalware::ThreatStatus;
using threats_disinfect::Actions;

// O_NOFOLLOW makes a link that took the object's place fail with ELOOP, which ScanOne reports as a
// file type and not as an error. O_NONBLOCK keeps the open from waiting for a writer when a FIFO
// took its place, and O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int kObjectFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// What the engine can do with the objects it detects: remove them, a copy kept first, or leave them as
// they are. None can be cured.
constexpr std::uint32_t kOfferedActions = Actions::Delete | Actions::Skip;
// An object whose scan has a time limit is read this much at a time, the limit looked at between reads.
constexpr std::size_t kTimedReadSize = 64 * 1024;
constexpr std::uint64_t kMegabyte = 1024 * 1024;

using Clock = std::chrono::steady_clock;

ozu::types::string8_t ToUtf8(const char16_t* text, std::size_t length) {
    return ozu::text::Utf16ToUtf8<ozu::types::string8_t>(text, length);
}

// What the scanning task's settings ask of each object of a run.
struct RunSettings {
    // Objects whose names match one of these are not read.
    std::vector<std::string> excludeMasks;
    std::uint64_t sizeLimit = 0;  // bytes; larger objects are not read; 0: none
    Clock::duration timeLimit{};  // for reading one object; 0: none
};

// The settings of the task's scan; none when the task has no scan settings.
RunSettings RunSettingsOf(ozu::IServiceLocator* locator, std::uint32_t taskId, ozu::ITracer* tracer) {
    RunSettings run;
    ozu::objptr_t<qel::ITaskInfoProvider> tasks;
    qel::core::TaskInfo task;
    // The provider and then the task are looked up through one checked result, so whichever step
    // failed is the one traced below. Either failure gives a run without masks or limits, not a
    // failed scan.
    ozu::CheckedResult found = OZU_CHECKED_RESULT(ozu::GetInterface(locator, tasks.Ref()));
    if (OZU_SUCCEEDED(found.code)) {
        found = OZU_CHECKED_RESULT(tasks->GetTaskInfoByVantorId(taskId, task));
    }
    if (OZU_FAILED(found.code)) {
        OZU_TRACE_FAILED_RESULT(tracer, found.expression, found.code,
                                "No settings for the scan of task " << taskId << "; it has no limits");
        return run;
    }
    qel::settings::ScanSettings scan;
    if (OZU_FAILED(qel::tools::GetScanSettings(task.settings, scan))) {
        return run;  // a task of another kind, such as an inventory
    }
    if (scan.useExcludeMasks) {
        for (const auto& mask : scan.excludeMasks) {
            run.excludeMasks.emplace_back(mask.c_str(), mask.size());
        }
    }
    // Capped so that the product cannot wrap: the largest count is 2^44 - 1 megabytes, which gives
    // 2^64 - 2^20 bytes. A limit of 5 becomes 5242880 bytes, and 0 stays 0, meaning none.
    constexpr std::uint64_t kMaxMegabytes = std::numeric_limits<std::uint64_t>::max() / kMegabyte;
    run.sizeLimit = std::min(scan.sizeLimit, kMaxMegabytes) * kMegabyte;
    // A hundred years is 3153600000 seconds, about 3.2e18 nanoseconds, which fits a signed 64-bit
    // count with room for the current time that ReadPrefix adds to it.
    constexpr std::uint64_t kMaxSeconds = 100 * 365 * 24 * 3600ULL;
    run.timeLimit = std::chrono::seconds(std::min(scan.timeLimit, kMaxSeconds));
    return run;
}

// How reading the start of an object went.
struct Prefix {
    std::size_t got = 0;
    int error = 0;          // errno of a failed read
    bool timedOut = false;  // the time limit passed before the read was done
};

class ScanRun final : public ObjectScan {
public:
    // The later initializers read m_context, not the parameter it was moved from; this relies on
    // m_context being declared before m_prefix and m_messages.
    ScanRun(ScanContext context, OwnFiles ownFiles, RunSettings settings)
        : m_context(std::move(context)),
          m_ownFiles(std::move(ownFiles)),
          m_settings(std::move(settings)),
          m_prefix(m_context.signatures.PrefixSize() + 1),
          m_messages(m_context.legacyRoot, m_context.engine->Locator(), m_context.info.taskId,
                     m_context.engine->NextRunId()) {}

    // Covers a run that is dropped without Finish; the flag keeps RunDone to one call when both
    // happen.
    ~ScanRun() override { Finish(); }

    void Scan(const ScannedObject& object) override {
        if (m_ownFiles.Holds(object.directory, object.name, object.inode)) {
            OZU_TRACE(m_context.tracer.get(), ozu::eTracePrint,
                      "Left out, held open by this process: " << object.path);
            return;
        }
        m_context.Notify([&](ScanObserver& o) { o.ObjectStarted(m_context.info, object); });
        const ObjectResult result = ScanOne(object);
        m_context.Notify([&](ScanObserver& o) { o.ObjectDone(m_context.info, object, result); });
    }

    const qel::ScanTaskStatistic& Statistic() const override { return m_statistic; }

    void Finish() override {
        if (!m_finished) {
            m_finished = true;
            m_messages.RunDone();
        }
    }

private:
    ObjectResult ScanOne(const ScannedObject& object) {
        // The path and facts must be filled before the first exclusion question, since IsExcluded
        // reads them from the members. The facts keep a pointer into object.path and so hold only
        // while this object is scanned.
        ToUtf16(object.path, m_path);
        m_messages.Begin(object.path, m_path);
        m_facts.nativePath = object.path.c_str();
        m_facts.nativePathLength = object.path.size();
        m_facts.fileType = object.kind == ObjectKind::Regular ? S_IFREG : FileTypeOf(object);
        m_facts.pseudoFileSystem = object.pseudoFileSystem;
        // The order of the tests decides which reason is reported: an object that a mask leaves
        // out is ExcludedByMask even if the matcher would exclude it too, and an excluded device
        // is Skipped, not FileType. The object is opened only after all three.
        if (IsExcludedByMask(object)) {
            m_messages.NotProcessed(SkipReason::ExcludedByMask);
            return ObjectResult::Excluded;
        }
        if (IsExcluded(nullptr)) {
            m_messages.NotProcessed(SkipReason::Skipped);
            return ObjectResult::Excluded;
        }
        if (object.kind != ObjectKind::Regular) {
            m_messages.NotProcessed(SkipReason::FileType);
            return ObjectResult::Excluded;
        }
        const ozu::filesystem::UniqueFd fd(::openat(object.directory, object.name, kObjectFlags));
        if (fd.Get() < 0) {
            if (errno == ENOENT) {
                m_messages.NotProcessed(SkipReason::NotFound);
                return ObjectResult::Excluded;  // gone since the walk met it
            }
            if (errno == ELOOP) {
                m_messages.NotProcessed(SkipReason::FileType);
                return ObjectResult::Excluded;  // a link in its place since
            }
            return Unprocessed(object, errno);
        }
        if (m_settings.sizeLimit != 0) {
            // Sized through the descriptor, so the answer is about the object that will be read
            // and not about whatever bears the name by now. An object of exactly the limit is
            // still read: with 1048576 bytes allowed, 1048577 is the first size left out.
            struct stat info {};
            if (::fstat(fd.Get(), &info) != 0) {
                return Unprocessed(object, errno);
            }
            if (static_cast<std::uint64_t>(info.st_size) > m_settings.sizeLimit) {
                m_messages.NotProcessed(SkipReason::FileSize);
                return ObjectResult::Excluded;
            }
        }
        // One byte more than any signature needs tells whether the prefix is the whole object.
        const std::size_t wanted = m_prefix.size();
        const Prefix prefix = ReadPrefix(fd.Get(), wanted);
        if (prefix.timedOut) {
            ++m_statistic.scanErrors;
            m_messages.TimedOut();
            OZU_TRACE(m_context.tracer.get(), ozu::eTraceWarning,
                      "The scan of " << object.path << " ran out of time");
            return ObjectResult::Unprocessed;
        }
        if (prefix.error != 0) {
            return Unprocessed(object, prefix.error);
        }
        // An empty object has nothing to match; it is reported under the size reason and not
        // counted as scanned.
        if (prefix.got == 0) {
            m_messages.NotProcessed(SkipReason::FileSize);
            return ObjectResult::Excluded;
        }
        // The receivers hear of the objects whose content is examined, from here to its verdict.
        m_messages.Started();
        // A short prefix means the end was reached. If the signatures need 512 bytes, wanted is
        // 513: an object of 512 bytes gives 512 and is whole, while one of 513 or more fills the
        // buffer and is not taken as whole.
        const ObjectResult result = Examine(object, fd.Get(), prefix.got, prefix.got < wanted);
        m_messages.Done();
        return result;
    }

    // A failed status gives 0, so the matcher is still asked about the object, only without a file
    // type.
    static std::uint32_t FileTypeOf(const ScannedObject& object) {
        struct stat info {};
        return ::fstatat(object.directory, object.name, &info, AT_SYMLINK_NOFOLLOW) == 0
                   ? static_cast<std::uint32_t>(info.st_mode & S_IFMT)
                   : 0;
    }

    // The start of the open object, up to wanted bytes. A regular file reads short only at its end, so
    // one read is enough unless the scan has a time limit, which is looked at between reads.
    Prefix ReadPrefix(int fd, std::size_t wanted) {
        Prefix prefix;
        const bool timed = m_settings.timeLimit != Clock::duration::zero();
        const Clock::time_point deadline = timed ? Clock::now() + m_settings.timeLimit : Clock::time_point();
        while (prefix.got < wanted) {
            // Untimed, the chunk can be the full length because got is still 0: only an
            // interrupted read comes round again. Timed, 150000 wanted bytes are read as 65536,
            // 65536 and 18928.
            const std::size_t chunk = timed ? std::min(kTimedReadSize, wanted - prefix.got) : wanted;
            const ssize_t read = ::read(fd, m_prefix.data() + prefix.got, chunk);
            if (read < 0) {
                if (errno == EINTR) {
                    continue;
                }
                prefix.error = errno;
                return prefix;
            }
            prefix.got += static_cast<std::size_t>(read);
            // Tested after each successful read and before the end of the object is noticed, so a
            // read that ends past the deadline is a timeout even if it brought the last bytes. A
            // read under way is not cut short.
            if (timed && Clock::now() > deadline) {
                prefix.timedOut = true;
                return prefix;
            }
            if (!timed || read == 0) {
                break;
            }
        }
        return prefix;
    }

    // The verdict on the prefix of the open object.
    ObjectResult Examine(const ScannedObject& object, int fd, std::size_t got, bool whole) {
        ++m_statistic.scannedObjects;
        const Signature* found = m_context.signatures.Match({m_prefix.data(), got}, whole);
        if (found == nullptr) {
            return ObjectResult::Clean;
        }
        // The walk hands over regular files only, so the status is asked only of a detected object.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return ObjectResult::Excluded;  // not the regular file the walk met
        }
        // Clean is returned even though a signature matched: to the observers an unreported type
        // is no detection.
        if (m_context.IsSkippedType(found->detectType)) {
            OZU_TRACE(m_context.tracer.get(), ozu::eTraceDebug,
                      "Detect type " << found->detectType << " is not reported: " << found->threatName
                                     << " in " << object.path);
            return ObjectResult::Clean;
        }
        ozu::types::string16_t verdict;
        ToUtf16(found->threatName, verdict);
        // The matcher is asked again now that there is a verdict, because the engine's own matcher
        // applies a rule that names a threat only then. An excluded detection still returns
        // Detected, but it just adds to the skipped objects: Treat is not reached and no
        // ThreatFinished follows.
        if (IsExcluded(verdict.c_str())) {
            ++m_statistic.skippedObjects;
            return ObjectResult::Detected;
        }
        Treat(object, fd, info, *found);
        return ObjectResult::Detected;
    }

    ObjectResult Unprocessed(const ScannedObject& object, int error) {
        ++m_statistic.scanErrors;
        m_messages.Failed(ProcessingErrorOf(error));
        OZU_TRACE(m_context.tracer.get(), ozu::eTraceWarning,
                  "Cannot read " << object.path << ": "
                                 << ozu::detail::ResultFormatter{ozu::ResultFromErrno(error)});
        return ObjectResult::Unprocessed;
    }

    // Whether the task's exclusion masks leave the object out; they are masks of names.
    bool IsExcludedByMask(const ScannedObject& object) const {
        return std::any_of(m_settings.excludeMasks.begin(), m_settings.excludeMasks.end(),
                           [&](const std::string& mask) {
                               // A result of 0 counts as a match. The mask is held against
                               // object.name, not object.path, and with no masks nothing is left
                               // out.
                               return qel::tools::WildcardMatch(mask.c_str(), object.name, 0) == 0;
                           });
    }

    // Whether the matcher excludes the object, or with a verdict the detection; a failed question scans on.
    bool IsExcluded(const char16_t* verdict) const { return m_context.IsExcluded(m_path, &m_facts, verdict); }

    // Detect gives the threat and the action to take, the safe-scan mode may turn that action into
    // Skip, and the object is then removed or left. The observers get ThreatFinished last, with
    // the status the treatment ended in.
    void Treat(const ScannedObject& object, int fd, const struct stat& scanned, const Signature& signature) {
        const Treatment treatment{m_context, m_statistic};
        const DetectedObject detected{.fd = fd,
                                      .directory = object.directory,
                                      .entry = object.name,
                                      .path = object.path,
                                      .widePath = m_path,
                                      .scanned = scanned,
                                      .signature = signature,
                                      .accessingProcess = {}};
        auto [threat, action] =
            treatment.Detect(detected, kOfferedActions, Actions::Skip, "it is left as it is");
        // The mode is read here for each detection, so switching it on also holds back removals in
        // runs already under way. It comes after Detect, so the detection itself goes ahead as
        // usual.
        if (m_context.engine->SafeScan() && action != Actions::Skip) {
            OZU_TRACE(m_context.tracer.get(), ozu::eTraceInfo,
                      "Safe-scan mode: " << object.path << " is left as it is");
            action = Actions::Skip;
        }
        ThreatStatus::Type status = ThreatStatus::Untreated;
        // DeleteArchive is taken as a removal too, although it is not among the offered actions;
        // any other action leaves the object Untreated and counts it as skipped and as infected.
        if (action == Actions::Delete || action == Actions::DeleteArchive) {
            status = treatment.BackUpAndRemove(*threat, detected);
        } else {
            ++m_statistic.skippedObjects;
            ++m_statistic.infectedAndOtherObjects;
        }
        m_context.Notify([&](ScanObserver& o) { o.ThreatFinished(m_context.info, *threat, status); });
    }

    const ScanContext m_context;
    const OwnFiles m_ownFiles;
    const RunSettings m_settings;
    // Allocated once for the run. Past the bytes the last read brought it may still hold those of
    // earlier objects, so only the first got bytes may be matched.
    std::vector<char> m_prefix;
    ozu::types::string16_t m_path;    // of the object being scanned
    exclude::object_facts_t m_facts;  // of the object being scanned
    ObjectMessages m_messages;
    qel::ScanTaskStatistic m_statistic;
    bool m_finished = false;
};

}  // namespace

ScanEngine::ScanEngine(ozu::IServiceLocator* locator, EngineOptions options)
    : m_locator(locator), m_options(std::move(options)) {
    (void)ozu::GetInterface(m_locator, m_tracer.Ref());
}

ScanContext ScanEngine::Gather(const ScanRunInfo& info) {
    ScanContext context;
    context.engine = this;
    context.info = info;
    context.tracer = m_tracer;
    // The product's matcher and decider, when it has them; the engine's own matcher otherwise.
    (void)ozu::GetInterface(m_locator, context.match.Ref());
    (void)ozu::GetInterface(m_locator, context.decider.Ref());
    (void)ozu::GetInterface(m_locator, context.backupStore.Ref());
    // The receivers of the per-object messages listen on the legacy platform's root.
    (void)ozu::GetInterface(m_locator, context.legacyRoot.Ref());
    context.signatures.LoadFolder(m_options.basesFolder, m_tracer.get());
    context.skippedTypes = SkippedDetectTypes(m_locator.get(), m_tracer.get());
    // Locked only now, so that loading the lists from disk holds up nobody who adds or removes an
    // observer.
    std::lock_guard lock(m_observersMutex);
    context.observers = m_observers;
    return context;
}

result_t ScanEngine::BeginScan(const ScanRunInfo& info, std::unique_ptr<ObjectScan>& scan) {
    try {
        scan = std::make_unique<ScanRun>(Gather(info), OwnFiles::OfThisProcess(m_options.ownDescriptors),
                                         RunSettingsOf(m_locator.get(), info.taskId, m_tracer.get()));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot begin a scan: ");
    }
}

// Excludes the object when one rule fits both its path and its verdict. An empty field in a rule
// fits anything, so a rule with only a path excludes the object outright, one with only a verdict
// excludes that threat wherever it is found, and one with neither excludes every object. ScanRun
// passes a null verdict before anything is detected.
result_t ScanEngine::MatchExclude(const exclude::match_params_t& params, ozu::bool_t& excluded) {
    try {
        excluded = 0;
        if (!m_hasRules.load(std::memory_order_acquire)) {
            return ozu::sOk;
        }
        std::shared_lock lock(m_rulesMutex);
        const ozu::types::string8_t path = ToUtf8(params.path, params.pathLength);
        const ozu::types::string8_t verdict =
            params.verdict != nullptr
                ? ToUtf8(params.verdict, std::char_traits<char16_t>::length(params.verdict))
                : ozu::types::string8_t();
        for (const exclude::detect_t& rule : m_rules) {
            const bool object =
                rule.object.empty() ||
                qel::tools::MatchMask(ToUtf8(rule.object.c_str(), rule.object.size()), path) == 0;
            const bool threat =
                rule.verdict.empty() ||
                (params.verdict != nullptr &&
                 qel::tools::MatchMask(ToUtf8(rule.verdict.c_str(), rule.verdict.size()), verdict) == 0);
            if (object && threat) {
                excluded = 1;
                return ozu::sOk;
            }
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot match exclusions: ");
    }
}

result_t ScanEngine::SetExcludeList(const exclude::detect_vec& rules) {
    try {
        // Copied before the lock is taken, so a failed allocation leaves the old rules in force
        // and matching scans wait only for a move.
        exclude::detect_vec copy = rules;
        std::lock_guard lock(m_rulesMutex);
        m_rules = std::move(copy);
        // The flag changes under the lock that guards the rules, so two callers cannot leave it
        // describing the other's list.
        m_hasRules.store(!m_rules.empty(), std::memory_order_release);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot keep the exclusion rules: ");
    }
}

result_t ScanEngine::GetExcludeList(exclude::detect_vec& rules) {
    try {
        std::shared_lock lock(m_rulesMutex);
        rules = m_rules;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot give the exclusion rules: ");
    }
}

result_t ScanEngine::GetSafeScanMode(bool& enabled) const {
    enabled = m_safeScan.load(std::memory_order_acquire);
    return ozu::sOk;
}

result_t ScanEngine::SetSafeScanMode(bool enabled) {
    m_safeScan.store(enabled, std::memory_order_release);
    OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "The safe-scan mode is " << (enabled ? "on" : "off"));
    return ozu::sOk;
}

// A pointer is held once only; a second call gets eAlreadyExists. Runs under way do not report to
// the new subscriber, since each copied the observers in Gather.
result_t ScanEngine::Subscribe(antimalware::facade::IThreatProcessingEvents* events) {
    if (events == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        std::shared_ptr<ProcessingEventsObserver> observer;
        {
            std::lock_guard lock(m_subscribersMutex);
            if (std::any_of(m_subscribers.begin(), m_subscribers.end(),
                            [&](const auto& held) { return held->Subscriber() == events; })) {
                return ozu::eAlreadyExists;
            }
            observer = m_subscribers.emplace_back(std::make_shared<ProcessingEventsObserver>(events));
        }
        AddObserver(observer);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot subscribe to the threat processing: ");
    }
}

// The order matters: the entry is dropped, the observer leaves the list that new runs copy, and
// only then is it withdrawn. Withdrawing waits for reports under way, so it happens with neither
// lock held and must not be started from inside such a report, which would wait for itself. A null
// pointer gives eNotFound, as Subscribe keeps none.
result_t ScanEngine::Unsubscribe(antimalware::facade::IThreatProcessingEvents* events) {
    std::shared_ptr<ProcessingEventsObserver> observer;
    {
        std::lock_guard lock(m_subscribersMutex);
        const auto found = std::find_if(m_subscribers.begin(), m_subscribers.end(),
                                        [&](const auto& held) { return held->Subscriber() == events; });
        if (found == m_subscribers.end()) {
            return ozu::eNotFound;
        }
        observer = std::move(*found);
        m_subscribers.erase(found);
    }
    RemoveObserver(observer.get());
    // Runs under way keep the observer; from here on it tells them nothing.
    observer->Withdraw();
    return ozu::sOk;
}

result_t ScanEngine::UpdateBases() {
    try {
        LoadBases(antimalware::bases_load_reason::Update);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot update the bases: ");
    }
}

namespace {

// Tells one subscriber how a load went: rejected when any list failed its checks.
void TellLoad(antimalware::IBasesLoadEvents& events, const LoadedLists& loaded,
              antimalware::bases_load_reason::Type reason) {
    // The subscriber's results tell the engine nothing.
    if (loaded.rejected != 0) {
        (void)events.OnBasesRejected();
    } else {
        (void)events.OnBasesLoaded({loaded.lists, loaded.signatures}, reason);
    }
}

}  // namespace

void ScanEngine::LoadBases(antimalware::bases_load_reason::Type reason) {
    // These signatures are dropped at the end: the load serves to check the lists and count them
    // for the subscribers, and no scan uses it.
    Signatures signatures;
    const LoadedLists loaded = signatures.LoadFolder(m_options.basesFolder, m_tracer.get());
    std::vector<ozu::objptr_t<antimalware::IBasesLoadEvents>> subscribers;
    {
        std::lock_guard lock(m_basesMutex);
        if (reason == antimalware::bases_load_reason::EngineStart) {
            m_startLoad = loaded;
        }
        subscribers = m_basesSubscribers;
    }
    // Shared, so several loads and subscriptions can notify at once, while Unsubscribe, which asks
    // for it exclusively, waits for them.
    std::shared_lock calls(m_basesCalls);
    for (const auto& events : subscribers) {
        TellLoad(*events, loaded, reason);
    }
}

// A new subscriber is told at once of the load made when the engine started, with that load's
// counts, even if updates have come since; it hears of an update only when the next one comes.
result_t ScanEngine::Subscribe(antimalware::IBasesLoadEvents* events) {
    if (events == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        LoadedLists startLoad;
        {
            std::lock_guard lock(m_basesMutex);
            if (std::any_of(m_basesSubscribers.begin(), m_basesSubscribers.end(),
                            [&](const auto& held) { return held.get() == events; })) {
                return ozu::eAlreadyExists;
            }
            m_basesSubscribers.emplace_back(events);
            startLoad = m_startLoad;
        }
        std::shared_lock calls(m_basesCalls);
        TellLoad(*events, startLoad, antimalware::bases_load_reason::EngineStart);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot subscribe to the bases: ");
    }
}

// Must not be called from inside a notification: the notifying thread holds m_basesCalls shared,
// and the exclusive lock taken last would wait for it.
result_t ScanEngine::Unsubscribe(antimalware::IBasesLoadEvents* events) {
    // Declared before the locks and so destroyed after them: if this is the last reference, the
    // subscriber is released with no mutex held.
    ozu::objptr_t<antimalware::IBasesLoadEvents> held;
    {
        std::lock_guard lock(m_basesMutex);
        const auto found = std::find_if(m_basesSubscribers.begin(), m_basesSubscribers.end(),
                                        [&](const auto& subscriber) { return subscriber.get() == events; });
        if (found == m_basesSubscribers.end()) {
            return ozu::eNotFound;
        }
        held = std::move(*found);
        m_basesSubscribers.erase(found);
    }
    // Waits for the notifications under way.
    std::unique_lock calls(m_basesCalls);
    return ozu::sOk;
}

void ScanEngine::AddObserver(std::shared_ptr<ScanObserver> observer) {
    std::lock_guard lock(m_observersMutex);
    m_observers.push_back(std::move(observer));
}

void ScanEngine::RemoveObserver(const ScanObserver* observer) {
    std::lock_guard lock(m_observersMutex);
    std::erase_if(m_observers, [&](const auto& held) { return held.get() == observer; });
}

// Builds the engine, the threats manager and the container factory and registers them step by
// step; after the first failed registration the later ones are passed over and its result is
// returned.
result_t AddScanEngine(RootLocator& root, ozu::IServiceLocator* locator, EngineOptions options) {
    try {
        ozu::objptr_t<ScanEngine> engine(
            new ozu::Object<ScanEngine, ozu::SimpleObjectFactory>(locator, std::move(options)), false);
        IScanEngine* const service = engine.get();
        result_t result =
            root.RegisterAs<IScanEngine, antimalware::facade::IThreatProcessingEventsSubscription,
                            antimalware::IBasesLoadEventsSubscription>(service);
        if (OZU_SUCCEEDED(result)) {
            engine->LoadBases(antimalware::bases_load_reason::EngineStart);
            result = root.RegisterAs<exclude::IFileMatch, exclude::IFileMatchRules>(service,
                                                                                    exclude::files::eCLSID);
        }
        if (OZU_SUCCEEDED(result)) {
            result = root.RegisterAs<qel::IQelSafeScanControl>(service);
        }
        ozu::objptr_t<ThreatsManager> threats(
            new ozu::Object<ThreatsManager, ozu::SimpleObjectFactory>(locator), false);
        if (OZU_SUCCEEDED(result)) {
            result = root.RegisterAs<threats::IManager, qel::IQelThreatsInfoProvider>(
                static_cast<threats::IManager*>(threats.get()));
        }
        if (OZU_SUCCEEDED(result)) {
            // A run begun before this line does not report to the threats manager's observer,
            // because Gather copies the list at the start.
            engine->AddObserver(ThreatsObserver(threats));
            ozu::objptr_t<ContainerScanFactory> containers(
                new ozu::Object<ContainerScanFactory, ozu::SimpleObjectFactory>(), false);
            result = root.RegisterAs<qel::IQelScanContainerFactory>(
                static_cast<qel::IQelScanContainerFactory*>(containers.get()));
        }
        return result;
    } catch (...) {
        // No tracer is passed: the engine that holds one is declared inside the try block and is
        // out of reach here.
        return ozu::ManageException();
    }
}

}  // namespace platform::scanner
