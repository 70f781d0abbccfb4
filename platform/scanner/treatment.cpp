/*
 * Turns a detection into a threat with a decided action, and carries out the removal that keeps a
 * copy first. Detect gathers the digests and the reopening data, announces the threat and only
 * then asks the decider. BackUpAndRemove saves the object from its open descriptor, removes its
 * entry and gives the copy up again when the removal fails. Both tell the observers through the
 * scan context and count into the caller's statistic.
 */
#include "platform/scanner/treatment.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "qel_common/blob_tools/blob_tools.h"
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
    // The results come in the order of kKinds, so read[0] is the MD5 and read[1] the SHA-256.
    // Their sizes are compared before copying because the destinations do not grow. Both digests
    // are set or neither is.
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
    // A replaced object counts as not found: what now bears the name is not what was scanned.
    if (removed == ozu::eFileNotFound || removed == ozu::eObjectReplaced) {
        return Reason::ObjectNotFound;
    }
    // A copy that could not be saved ends here too, unless its code matches one above: with no
    // backup store the code is eNoInterface, which gives WriteError.
    return Reason::WriteError;
}

}  // namespace

Detection Treatment::Detect(const DetectedObject& object, std::uint32_t offered, Actions::Type fallback,
                            const char* fallbackOutcome) const {
    // The method is const, but statistic is a reference, so the scan's own counters change.
    ++statistic.detectedObjects;
    if (object.accessingProcess) {
        OZU_TRACE(context.tracer.get(), ozu::eTraceInfo,
                  "Detected " << object.signature.threatName << " in " << object.path << " opened by process "
                              << *object.accessingProcess);
    } else {
        OZU_TRACE(context.tracer.get(), ozu::eTraceInfo,
                  "Detected " << object.signature.threatName << " in " << object.path);
    }
    ObjectFacts facts;
    facts.digests = DigestObject(object.fd);
    threats_disinfect::ReopenData reopen;
    reopen.path = ozu::types::string8_t(object.path.c_str(), object.path.size());
    const ozu::anydescrptr_t described{&reopen, &ozu::meta::MetaInfoOf<threats_disinfect::ReopenData>()};
    // A failure here does not stop the detection. The blob is emptied so that the threat never
    // carries half-written reopening data.
    if (OZU_FAILED(qel::tools::AnyToBlob(context.engine->Locator(), described, facts.reopenData))) {
        facts.reopenData.clear();
    }
    facts.accessingProcess = object.accessingProcess;
    Detection detection{
        ozu::objptr_t<ThreatInfo>(new ozu::Object<ThreatInfo, ozu::SimpleObjectFactory>(
                                      context.engine->NextThreatId(), object.signature, object.widePath,
                                      offered, context.info.taskId, std::move(facts)),
                                  false),
        fallback};
    ThreatInfo& threat = *detection.threat;
    // The observers come before the decider, so the threats manager has had its chance to store
    // the record before an action on the threat is reported.
    context.Notify([&](ScanObserver& o) { o.ThreatDetected(context.info, threat); });
    if (!context.decider) {
        return detection;
    }
    ozu::bool_t retry = 0;
    if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(
            context.tracer.get(), context.decider->AskAction(offered, 0, 0, &threat, detection.action, retry),
            "No action decided for " << object.path << "; " << fallbackOutcome))) {
        // A failed call may already have written to action, so the fallback is set again.
        detection.action = fallback;
    }
    return detection;
}

ThreatStatus::Type Treatment::BackUpAndRemove(ThreatInfo& threat, const DetectedObject& object) const {
    const std::string& path = object.path;
    const struct stat& scanned = object.scanned;
    ozu::ITracer* const tracer = context.tracer.get();
    backup::IBackupStore* const backupStore = context.backupStore.get();
    qel::BackupId kept = 0;
    // Starting as a failure sends the case without a store down the same path as a failed save:
    // nothing is removed.
    ozu::CheckedResult saved{ozu::eNoInterface, "backupStore"};  // no store to keep the copy in
    if (backupStore != nullptr) {
        backup::StoredObject stored;
        stored.item.fileName = object.widePath;
        stored.item.dangerLevel = qel::types::DangerLevel::High;
        stored.item.detectType = static_cast<qel::types::DetectType::Type>(object.signature.detectType);
        stored.item.detectName =
            ozu::types::string8_t(object.signature.threatName.data(), object.signature.threatName.size());
        stored.path = path;
        stored.ownerUid = scanned.st_uid;
        stored.ownerGid = scanned.st_gid;
        // Keeps the permission bits with setuid, setgid and sticky and drops the file type:
        // 0100644 becomes 0644.
        stored.mode = scanned.st_mode & 07777;
        saved = OZU_CHECKED_RESULT(backupStore->Save(object.fd, stored, kept));
    }
    // Set before the observers are told, because the threats manager reads the id from the threat
    // when it hears of the action.
    threat.SetBackupId(kept);
    context.Notify(
        [&](ScanObserver& o) { o.ThreatAction(context.info, threat, Actions::Backup, saved.code); });
    // The object is removed only once its copy is kept. Otherwise removed repeats the save's
    // failure, so the reason and the trace line below tell why the object stayed.
    const ozu::CheckedResult removed =
        OZU_SUCCEEDED(saved.code) ? OZU_CHECKED_RESULT(RemoveScanned(object.directory, object.entry, scanned))
                                  : saved;
    // The deletion is reported only when it was tried; after a failed save the observers hear of
    // the backup alone.
    if (OZU_SUCCEEDED(saved.code)) {
        context.Notify(
            [&](ScanObserver& o) { o.ThreatAction(context.info, threat, Actions::Delete, removed.code); });
    }
    if (OZU_SUCCEEDED(removed.code)) {
        ++statistic.movedToBackupObjects;
        ++statistic.removedObjects;
        OZU_TRACE(tracer, ozu::eTraceInfo, "Removed " << path << " (backup " << kept << ")");
        return ThreatStatus::Deleted;
    }
    // Without a store kept is still 0, so the null backupStore is not used here.
    if (kept != 0) {
        // The object is still there: its copy goes, and so does the record of it.
        const ozu::CheckedResult discarded = OZU_CHECKED_RESULT(backupStore->Discard(kept));
        context.Notify([&](ScanObserver& o) {
            o.ThreatAction(context.info, threat, Actions::RemovedFromBackup, discarded.code);
        });
        if (OZU_SUCCEEDED(discarded.code)) {
            threat.SetBackupId(0);
        } else {
            // The threat keeps its backup id in this case, so the copy can still be found and
            // restored.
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

}  // namespace platform::scanner
