#include "platform/scanner/treatment.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qel_common/blob_tools/blob_tools.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/platform_services/platform_services.h"
#include "qel_common/tools/digests/digests.h"

namespace platform::scanner {
namespace {

using antimalware::ThreatStatus;
using threats_disinfect::Actions;

// The MD5 and SHA-256 digests of the open object, read from its start; none when it cannot be read.
antimalware::facade::ObjectDigests DigestObject(int fd) {
    antimalware::facade::ObjectDigests digests;
    constexpr qel::tools::DigestKind kKinds[] = {qel::tools::DigestKind::Md5, qel::tools::DigestKind::Sha256};
    std::vector<qel::tools::Digest> read;
    if (::lseek(fd, 0, SEEK_SET) == 0 && qel::tools::DigestFile(fd, kKinds, read) &&
        read[0].size() == digests.md5.size() && read[1].size() == digests.sha256.size()) {
        std::copy(read[0].begin(), read[0].end(), digests.md5.begin());
        std::copy(read[1].begin(), read[1].end(), digests.sha256.begin());
        digests.hasMd5 = digests.hasSha256 = true;
    }
    return digests;
}

// Why the engine could not delete an object.
antimalware::NonCuredReason::Type NonCuredReasonOf(result_t removed) {
    using Reason = antimalware::NonCuredReason;
    if (removed == ozu::eAccessDenied) {
        return Reason::NoPermissions;
    }
    if (removed == ozu::eLocked) {
        return Reason::Locked;
    }
    if (removed == ozu::ResultFromErrno(EROFS)) {
        return Reason::WriteProtect;
    }
    if (removed == ozu::eFileNotFound || removed == ozu::eObjectReplaced) {
        return Reason::ObjectNotFound;
    }
    return Reason::WriteError;
}

}  // namespace

ozu::objptr_t<ThreatInfo> Treatment::MakeThreat(int fd, const std::string& path,
                                                const ozu::types::string16_t& name,
                                                const Signature& signature, std::uint32_t offered,
                                                std::optional<std::uint64_t> accessingProcess) const {
    ObjectFacts facts;
    facts.digests = DigestObject(fd);
    threats_disinfect::ReopenData reopen;
    reopen.path = ozu::types::string8_t(path.c_str(), path.size());
    const ozu::anydescrptr_t described{&reopen, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()};
    if (OZU_FAILED(qel::tools::AnyToBlob(engine.Locator(), described, facts.reopenData))) {
        facts.reopenData.clear();
    }
    facts.accessingProcess = accessingProcess;
    return ozu::objptr_t<ThreatInfo>(
        new ozu::Object<ThreatInfo, ozu::SimpleObjectFactory>(engine.NextThreatId(), signature, name, offered,
                                                              info.taskId, std::move(facts)),
        false);
}

Actions::Type Treatment::AskAction(ThreatInfo& threat, const std::string& path, std::uint32_t offered,
                                   Actions::Type fallback, const char* fallbackOutcome) const {
    if (decider == nullptr) {
        return fallback;
    }
    Actions::Type action = fallback;
    ozu::bool_t retry = 0;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(tracer, decider->AskAction(offered, 0, 0, &threat, action, retry),
                                          "No action decided for " << path << "; " << fallbackOutcome))) {
        return fallback;
    }
    return action;
}

ThreatStatus::Type Treatment::BackUpAndRemove(ThreatInfo& threat, int fd, const std::string& path,
                                              const ozu::types::string16_t& name, const struct stat& scanned,
                                              const Signature& signature,
                                              const std::function<result_t()>& remove) const {
    qel::BackupId kept = 0;
    ozu::CheckedResult saved{ozu::eNoInterface, "backupStore"};  // no store to keep the copy in
    if (backupStore != nullptr) {
        backup::StoredObject stored;
        stored.item.fileName = name;
        stored.item.dangerLevel = qel::types::DangerLevel::High;
        stored.item.detectType = static_cast<qel::types::DetectType::Type>(signature.detectType);
        stored.item.detectName =
            ozu::types::string8_t(signature.threatName.data(), signature.threatName.size());
        stored.path = path;
        stored.ownerUid = scanned.st_uid;
        stored.ownerGid = scanned.st_gid;
        stored.mode = scanned.st_mode & 07777;
        saved = OZU_CHECKED_RESULT(backupStore->Save(fd, stored, kept));
    }
    threat.SetBackupId(kept);
    Notify([&](ScanObserver& o) { o.ThreatAction(info, threat, Actions::Backup, saved.code); });
    const ozu::CheckedResult removed = OZU_SUCCEEDED(saved.code) ? OZU_CHECKED_RESULT(remove()) : saved;
    if (OZU_SUCCEEDED(saved.code)) {
        Notify([&](ScanObserver& o) { o.ThreatAction(info, threat, Actions::Delete, removed.code); });
    }
    if (OZU_SUCCEEDED(removed.code)) {
        ++statistic.movedToBackupObjects;
        ++statistic.removedObjects;
        OZU_TRACE(tracer, ozu::eTraceInfo, "Removed " << path << " (backup " << kept << ")");
        return ThreatStatus::Deleted;
    }
    if (kept != 0) {
        // The object is still there: its copy goes, and so does the record of it.
        const ozu::CheckedResult discarded = OZU_CHECKED_RESULT(backupStore->Discard(kept));
        Notify([&](ScanObserver& o) {
            o.ThreatAction(info, threat, Actions::RemovedFromBackup, discarded.code);
        });
        if (OZU_SUCCEEDED(discarded.code)) {
            threat.SetBackupId(0);
        } else {
            ++statistic.movedToBackupObjects;  // the copy stays, and its record is true
            OZU_TRACE_FAILED_RESULT(tracer, discarded.expression, discarded.code,
                                    "The copy " << kept << " of " << path << " stays");
        }
    }
    ++statistic.infectedAndOtherObjects;
    ++statistic.notDisinfectedObjects;
    threat.SetNonCuredReason(NonCuredReasonOf(removed.code));
    OZU_TRACE_FAILED_RESULT(tracer, removed.expression, removed.code, "Cannot remove " << path);
    return ThreatStatus::Untreated;
}

std::vector<std::uint32_t> SkippedDetectTypes(ozu::IServiceLocator* locator, ozu::ITracer* tracer) {
    ozu::objptr_t<IServiceManager> serviceManager;
    if (OZU_FAILED(ozu::GetInterface(locator, serviceManager.Ref()))) {
        return {};
    }
    antimalware::object_scanner::ObjectScannerSettings settings;
    ozu::any_struct_t holder;
    holder.attach(&settings, &ozu::meta::MetaInfoOf<antimalware::object_scanner::ObjectScannerSettings>(),
                  nullptr);
    std::uint32_t revision = 0;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(
            tracer,
            serviceManager->ReadServiceSettings(antimalware::object_scanner::eCLSID, &holder, &revision),
            "Cannot read the object scanner settings; every detect type is reported"))) {
        return {};
    }
    return {settings.skippedDetectTypes.begin(), settings.skippedDetectTypes.end()};
}

bool IsExcluded(ScanEngine& engine, exclude::IFileMatch* match, const ScanRunInfo& info, ozu::ITracer* tracer,
                const ozu::types::string16_t& path, const exclude::object_facts_t* facts,
                const char16_t* verdict) {
    exclude::match_params_t params;
    params.path = path.c_str();
    params.pathLength = path.size();
    params.verdict = verdict;
    params.taskName = info.taskName.c_str();
    params.taskId = info.taskId;
    params.facts = facts;
    ozu::bool_t excluded = 0;
    exclude::IFileMatch* asked = match != nullptr ? match : static_cast<exclude::IFileMatch*>(&engine);
    const result_t result = OZU_TRACE_CHECK_RESULT(tracer, asked->MatchExclude(params, excluded),
                                                   "Cannot ask about " << path << "; it is scanned");
    if (OZU_FAILED(result)) {
        return false;
    }
    return excluded != 0;
}

}  // namespace platform::scanner
