#include "platform/scanner/object_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "platform/backup/backup_store.h"
#include "platform/scanner/object_messages.h"
#include "platform/scanner/scan_engine.h"
#include "platform/scanner/threat_info.h"
#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/tools/digests/digests.h"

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

std::vector<std::uint32_t> SkippedDetectTypesOf(ozu::IServiceLocator* locator) {
    ozu::objptr_t<IServiceManager> serviceManager;
    if (OZU_FAILED(ozu::GetInterface(locator, serviceManager.Ref()))) {
        return {};
    }
    antimalware::object_scanner::ObjectScannerSettings settings;
    ozu::any_struct_t holder;
    holder.attach(&settings, &ozu::meta::MetaInfoOf<antimalware::object_scanner::ObjectScannerSettings>(),
                  nullptr);
    std::uint32_t revision = 0;
    if (OZU_FAILED(
            serviceManager->ReadServiceSettings(antimalware::object_scanner::eCLSID, &holder, &revision))) {
        return {};
    }
    return {settings.skippedDetectTypes.begin(), settings.skippedDetectTypes.end()};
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
        if (IsExcluded(nullptr)) {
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
        if (IsExcluded(verdict.c_str())) {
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

    template <class F>
    void Notify(F&& tell) {
        for (const auto& observer : m_observers) {
            tell(*observer);
        }
    }

    bool IsExcluded(const char16_t* verdict) {
        exclude::match_params_t params;
        params.path = m_path.c_str();
        params.pathLength = m_path.size();
        params.verdict = verdict;
        params.taskName = m_info.taskName.c_str();
        params.taskId = m_info.taskId;
        ozu::bool_t excluded = 0;
        exclude::IFileMatch* match =
            m_match ? m_match.get() : static_cast<exclude::IFileMatch*>(m_engine.get());
        const result_t result = OZU_TRACE_CHECK_RESULT(m_tracer.get(), match->MatchExclude(params, excluded),
                                                       "Cannot ask about " << m_path << "; it is scanned");
        if (OZU_FAILED(result)) {
            return false;
        }
        return excluded != 0;
    }

    void Treat(const CheckedObject& object, const Signature& signature, DetectionAccess access,
               const AccessAnswer& answer) {
        ++m_statistic.detectedObjects;
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                  "Detected " << signature.threatName << " in " << object.path << " opened by process "
                              << object.accessingProcess);
        const ozu::objptr_t<ThreatInfo> threat = MakeThreat(object, signature);
        Notify([&](ScanObserver& o) { o.ThreatDetected(m_info, *threat); });
        Actions::Type action = AskAction(*threat);
        if (m_engine->SafeScan() || access == DetectionAccess::Allow) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                      (m_engine->SafeScan() ? "Safe-scan mode" : "Notify mode")
                          << ": " << object.path << " is left as it is and its access allowed");
            answer(true);
            Notify([&](ScanObserver& o) { o.ThreatAction(m_info, *threat, Actions::Allow, ozu::sOk); });
            ++m_statistic.skippedObjects;
            ++m_statistic.infectedAndOtherObjects;
            Notify([&](ScanObserver& o) { o.ThreatFinished(m_info, *threat, ThreatStatus::Untreated); });
            return;
        }
        answer(false);
        Notify([&](ScanObserver& o) { o.ThreatAction(m_info, *threat, Actions::Block, ozu::sOk); });
        ThreatStatus::Type status = ThreatStatus::Untreated;
        if (action == Actions::Delete) {
            qel::BackupId kept = 0;
            const result_t saved = SaveToBackup(object, signature, kept);
            threat->SetBackupId(kept);
            Notify([&](ScanObserver& o) { o.ThreatAction(m_info, *threat, Actions::Backup, saved); });
            const result_t removed = OZU_SUCCEEDED(saved) ? Remove(object) : saved;
            if (OZU_SUCCEEDED(saved)) {
                Notify([&](ScanObserver& o) { o.ThreatAction(m_info, *threat, Actions::Delete, removed); });
            }
            if (OZU_SUCCEEDED(removed)) {
                ++m_statistic.movedToBackupObjects;
                ++m_statistic.removedObjects;
                status = ThreatStatus::Deleted;
                OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                          "Removed " << object.path << " (backup " << kept << ")");
            } else {
                if (kept != 0) {
                    // The object is still there: its copy goes, and so does the record of it.
                    const result_t discarded = m_backupStore->Discard(kept);
                    Notify([&](ScanObserver& o) {
                        o.ThreatAction(m_info, *threat, Actions::RemovedFromBackup, discarded);
                    });
                    if (OZU_SUCCEEDED(discarded)) {
                        threat->SetBackupId(0);
                    } else {
                        ++m_statistic.movedToBackupObjects;  // the copy stays, and its record is true
                    }
                }
                ++m_statistic.infectedAndOtherObjects;
                threat->SetNonCuredReason(removed == ozu::eAccessDenied
                                              ? antimalware::NonCuredReason::NoPermissions
                                              : antimalware::NonCuredReason::WriteError);
                OZU_TRACE_FAILED_RESULT(m_tracer.get(), "Remove(object)", removed,
                                        "Cannot remove " << object.path << "; its access stays refused");
            }
        } else {
            ++m_statistic.infectedAndOtherObjects;
        }
        Notify([&](ScanObserver& o) { o.ThreatFinished(m_info, *threat, status); });
    }

    ozu::objptr_t<ThreatInfo> MakeThreat(const CheckedObject& object, const Signature& signature) {
        ObjectFacts facts;
        constexpr qel::tools::DigestKind kKinds[] = {qel::tools::DigestKind::Md5,
                                                     qel::tools::DigestKind::Sha256};
        std::vector<qel::tools::Digest> read;
        if (::lseek(object.fd, 0, SEEK_SET) == 0 && qel::tools::DigestFile(object.fd, kKinds, read) &&
            read[0].size() == facts.digests.md5.size() && read[1].size() == facts.digests.sha256.size()) {
            std::copy(read[0].begin(), read[0].end(), facts.digests.md5.begin());
            std::copy(read[1].begin(), read[1].end(), facts.digests.sha256.begin());
            facts.digests.hasMd5 = facts.digests.hasSha256 = true;
        }
        threats_disinfect::ReopenData reopen;
        reopen.path = ozu::types::string8_t(object.path.c_str(), object.path.size());
        const ozu::anydescrptr_t described{&reopen, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()};
        if (OZU_FAILED(qel::tools::AnyToBlob(m_engine->Locator(), described, facts.reopenData))) {
            facts.reopenData.clear();
        }
        facts.accessingProcess = object.accessingProcess;
        return ozu::objptr_t<ThreatInfo>(new ozu::Object<ThreatInfo, ozu::SimpleObjectFactory>(
                                             m_engine->NextThreatId(), signature, m_path, kOfferedActions,
                                             m_info.taskId, std::move(facts)),
                                         false);
    }

    // The decider's choice; without one, or when it fails, the object is left and its access refused.
    Actions::Type AskAction(ThreatInfo& threat) {
        Actions::Type action = Actions::Block;
        if (!m_decider) {
            return action;
        }
        ozu::bool_t retry = 0;
        const result_t result = m_decider->AskAction(kOfferedActions, 0, 0, &threat, action, retry);
        if (OZU_FAILED(result)) {
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "m_decider->AskAction(...)", result,
                                    "No action decided for " << m_path << "; its access is refused");
            return Actions::Block;
        }
        return action;
    }

    result_t SaveToBackup(const CheckedObject& object, const Signature& signature, qel::BackupId& id) {
        if (!m_backupStore) {
            return ozu::eNoInterface;
        }
        backup::StoredObject stored;
        stored.item.fileName = m_path;
        stored.item.dangerLevel = qel::types::DangerLevel::High;
        stored.item.detectType = static_cast<qel::types::DetectType::Type>(signature.detectType);
        stored.item.detectName =
            ozu::types::string8_t(signature.threatName.data(), signature.threatName.size());
        stored.path = object.path;
        stored.ownerUid = object.status.st_uid;
        stored.ownerGid = object.status.st_gid;
        stored.mode = object.status.st_mode & 07777;
        return m_backupStore->Save(object.fd, stored, id);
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
            std::move(signatures), SkippedDetectTypesOf(m_locator.get()), std::move(observers),
            std::move(legacyRoot));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot begin an object check: ");
    }
}

}  // namespace platform::scanner
