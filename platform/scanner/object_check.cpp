#include "platform/scanner/object_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "platform/scanner/object_messages.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/threat_info.h"
#include "platform/scanner/treatment.h"

namespace platform::scanner {
namespace {

using antimalware::ThreatStatus;
using threats_disinfect::Actions;

// The opener waits while the object is examined: it can be left where it is with its access refused,
// or removed.
constexpr std::uint32_t kOfferedActions = Actions::Block | Actions::Delete;

void ToUtf16(const std::string& path, ozu::types::string16_t& out) {
    if (OZU_FAILED(ozu::text::Utf8ToUtf16({path.data(), path.data() + path.size()}, out, 0))) {
        out.resize(path.size(), u'\0');
        std::transform(path.begin(), path.end(), out.begin(),
                       [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
    }
}

class OpenObjectCheck final : public ObjectCheck {
public:
    OpenObjectCheck(ScanEngine& engine, ScanRunInfo info, ozu::ITracer* tracer,
                    ozu::objptr_t<exclude::IFileMatch> match,
                    ozu::objptr_t<threats_disinfect::IAskTreatAction> decider,
                    ozu::objptr_t<backup::IBackupStore> backupStore, Signatures signatures,
                    std::vector<std::uint32_t> skippedTypes,
                    std::vector<std::shared_ptr<ScanObserver>> observers,
                    ozu::objptr_t<vantor::ILegacyRoot> legacyRoot)
        : m_engine(&engine),
          m_info(std::move(info)),
          m_tracer(tracer),
          m_match(std::move(match)),
          m_decider(std::move(decider)),
          m_backupStore(std::move(backupStore)),
          m_signatures(std::move(signatures)),
          m_skippedTypes(std::move(skippedTypes)),
          m_observers(std::move(observers)),
          m_prefix(m_signatures.PrefixSize() + 1),
          m_messages(std::move(legacyRoot), engine.Locator(), m_info.taskId) {}

    CheckResult Check(const CheckedObject& object, std::uint64_t sizeLimit, DetectionAccess access,
                      const AccessAnswer& answer) override {
        ToUtf16(object.path, m_path);
        // A file just written is only looked at ahead of its next open, which tells what it is.
        m_telling = access != DetectionAccess::Defer;
        Tell().Begin(object.path, m_path);
        if (IsExcluded(object, nullptr)) {
            Tell().NotProcessed(SkipReason::Skipped);
            answer(true);
            return CheckResult::Excluded;
        }
        if (object.status.st_size == 0 ||
            (sizeLimit != 0 && static_cast<std::uint64_t>(object.status.st_size) > sizeLimit)) {
            Tell().NotProcessed(SkipReason::FileSize);
            answer(true);
            return CheckResult::Excluded;
        }
        const std::size_t wanted = m_prefix.size();
        ssize_t read = 0;
        do {
            read = ::pread(object.fd, m_prefix.data(), wanted, 0);
        } while (read < 0 && errno == EINTR);
        if (read < 0) {
            const int error = errno;
            ++m_statistic.scanErrors;
            Tell().Failed(ProcessingErrorOf(error));
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "Cannot read " << object.path << ", its access is allowed: "
                                     << ozu::detail::ResultFormatter{ozu::ResultFromErrno(error)});
            answer(true);
            return CheckResult::Unreadable;
        }
        const auto got = static_cast<std::size_t>(read);
        Tell().Started();
        ++m_statistic.scannedObjects;
        const Signature* found =
            got == 0 ? nullptr : m_signatures.Match({m_prefix.data(), got}, got < wanted);
        if (found == nullptr || std::find(m_skippedTypes.begin(), m_skippedTypes.end(), found->detectType) !=
                                    m_skippedTypes.end()) {
            Tell().Done();
            answer(true);
            return CheckResult::Clean;
        }
        if (access == DetectionAccess::Defer) {
            Tell().Done();
            answer(true);
            return CheckResult::Detected;
        }
        ozu::types::string16_t verdict;
        ToUtf16(found->threatName, verdict);
        if (IsExcluded(object, verdict.c_str())) {
            ++m_statistic.skippedObjects;
            Tell().Done();
            answer(true);
            return CheckResult::Detected;
        }
        Treat(object, *found, access, answer);
        Tell().Done();
        return CheckResult::Detected;
    }

    const qel::ScanTaskStatistic& Statistic() const override { return m_statistic; }

private:
    // The per-object messages, or none while nothing is told.
    struct Messages {
        ObjectMessages* messages;
        void Begin(const std::string& path, const ozu::types::string16_t& wide) {
            if (messages)
                messages->Begin(path, wide);
        }
        void Started() {
            if (messages)
                messages->Started();
        }
        void Done() {
            if (messages)
                messages->Done();
        }
        void NotProcessed(SkipReason reason) {
            if (messages)
                messages->NotProcessed(reason);
        }
        void Failed(ProcessingError error) {
            if (messages)
                messages->Failed(error);
        }
    };
    Messages Tell() { return {m_telling ? &m_messages : nullptr}; }

    // What the opened descriptor tells of the object is given to the matcher, which need not look it up
    // again by its path.
    bool IsExcluded(const CheckedObject& object, const char16_t* verdict) {
        exclude::object_facts_t facts;
        facts.nativePath = object.path.c_str();
        facts.nativePathLength = object.path.size();
        facts.fileType = object.status.st_mode & S_IFMT;
        return scanner::IsExcluded(*m_engine, m_match.get(), m_info, m_tracer.get(), m_path, &facts, verdict);
    }

    void Treat(const CheckedObject& object, const Signature& signature, DetectionAccess access,
               const AccessAnswer& answer) {
        ++m_statistic.detectedObjects;
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                  "Detected " << signature.threatName << " in " << object.path << " opened by process "
                              << object.accessingProcess);
        const Treatment treatment{*m_engine,           m_info,      m_tracer.get(), m_decider.get(),
                                  m_backupStore.get(), m_observers, m_statistic};
        const ozu::objptr_t<ThreatInfo> threat = treatment.MakeThreat(
            object.fd, object.path, m_path, signature, kOfferedActions, object.accessingProcess);
        treatment.Notify([&](ScanObserver& o) { o.ThreatDetected(m_info, *threat); });
        const Actions::Type action = treatment.AskAction(*threat, object.path, kOfferedActions,
                                                         Actions::Block, "its access is refused");
        if (m_engine->SafeScan() || access == DetectionAccess::Allow) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                      (m_engine->SafeScan() ? "Safe-scan mode" : "Notify mode")
                          << ": " << object.path << " is left as it is and its access allowed");
            answer(true);
            treatment.Notify(
                [&](ScanObserver& o) { o.ThreatAction(m_info, *threat, Actions::Allow, ozu::sOk); });
            ++m_statistic.skippedObjects;
            ++m_statistic.infectedAndOtherObjects;
            treatment.Notify(
                [&](ScanObserver& o) { o.ThreatFinished(m_info, *threat, ThreatStatus::Untreated); });
            return;
        }
        answer(false);
        treatment.Notify([&](ScanObserver& o) { o.ThreatAction(m_info, *threat, Actions::Block, ozu::sOk); });
        ThreatStatus::Type status = ThreatStatus::Untreated;
        if (action == Actions::Delete) {
            status = treatment.BackUpAndRemove(*threat, object.fd, object.path, m_path, object.status,
                                               signature, [&] { return Remove(object); });
        } else {
            ++m_statistic.infectedAndOtherObjects;
        }
        treatment.Notify([&](ScanObserver& o) { o.ThreatFinished(m_info, *threat, status); });
    }

    // Removes the path's entry only while it is the opened file, unchanged since it was examined.
    static result_t Remove(const CheckedObject& object) {
        struct stat now {};
        if (::fstatat(AT_FDCWD, object.path.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
            return ozu::ResultFromErrno(errno);
        }
        const struct stat& scanned = object.status;
        if (now.st_dev != scanned.st_dev || now.st_ino != scanned.st_ino || !S_ISREG(now.st_mode) ||
            now.st_ctim.tv_sec != scanned.st_ctim.tv_sec || now.st_ctim.tv_nsec != scanned.st_ctim.tv_nsec) {
            return ozu::eObjectReplaced;
        }
        if (::unlink(object.path.c_str()) != 0) {
            return ozu::ResultFromErrno(errno);
        }
        return ozu::sOk;
    }

    const ozu::objptr_t<ScanEngine> m_engine;
    const ScanRunInfo m_info;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    const ozu::objptr_t<exclude::IFileMatch> m_match;
    const ozu::objptr_t<threats_disinfect::IAskTreatAction> m_decider;
    const ozu::objptr_t<backup::IBackupStore> m_backupStore;
    const Signatures m_signatures;
    const std::vector<std::uint32_t> m_skippedTypes;
    const std::vector<std::shared_ptr<ScanObserver>> m_observers;
    std::vector<char> m_prefix;
    ozu::types::string16_t m_path;
    ObjectMessages m_messages;
    bool m_telling = true;
    qel::ScanTaskStatistic m_statistic;
};

}  // namespace

result_t ScanEngine::BeginObjectCheck(const ScanRunInfo& info, std::unique_ptr<ObjectCheck>& check) {
    try {
        ozu::objptr_t<exclude::IFileMatch> match;
        (void)ozu::GetInterface(m_locator, match.Ref());
        ozu::objptr_t<threats_disinfect::IAskTreatAction> decider;
        (void)ozu::GetInterface(m_locator, decider.Ref());
        ozu::objptr_t<backup::IBackupStore> backupStore;
        (void)ozu::GetInterface(m_locator, backupStore.Ref());
        ozu::objptr_t<vantor::ILegacyRoot> legacyRoot;
        (void)ozu::GetInterface(m_locator, legacyRoot.Ref());
        Signatures signatures;
        signatures.LoadFolder(m_options.basesFolder, m_tracer.get());
        std::vector<std::shared_ptr<ScanObserver>> observers;
        {
            std::lock_guard lock(m_observersMutex);
            observers = m_observers;
        }
        check = std::make_unique<OpenObjectCheck>(
            *this, info, m_tracer.get(), std::move(match), std::move(decider), std::move(backupStore),
            std::move(signatures), SkippedDetectTypes(m_locator.get(), m_tracer.get()), std::move(observers),
            std::move(legacyRoot));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot begin an object check: ");
    }
}

}  // namespace platform::scanner
