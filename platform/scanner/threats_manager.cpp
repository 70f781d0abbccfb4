/*
 * Keeps the reported threats in a map by id, filled from the scanning engine's callbacks and read
 * or edited by the product's calls. A detection inserts an Untreated record, a successful action
 * stores the action and the backup id, and the finish sets the status. Queries copy records out
 * under the mutex, so a collection or a report is a snapshot that later changes do not touch.
 * Restoring and exporting first read the record's backup id, then turn to the backup storage with
 * the mutex released.
 */
#include "platform/scanner/threats_manager.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "platform/scanner/threat_info.h"
#include "qel_common/antimalware/treat_action.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/types/enum_names.h"

namespace platform::scanner {
namespace {

using antimalware::ThreatStatus;
using ozu::types::string16_t;
using threats_disinfect::Actions;

string16_t Wide(std::string_view text) {
    string16_t wide;
    (void)ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, wide, 0);
    return wide;
}

// A threat stays active while it is Untreated or Untreatable and nobody has discarded it. The
// Active filter, VerifyThreats and the status report all rest on this test, so a change here moves
// all three.
bool IsActive(const threats::ThreatInfo& threat) {
    return !threat.discarded &&
           (threat.status == ThreatStatus::Untreated || threat.status == ThreatStatus::Untreatable);
}

bool Takes(threats::ThreatsFilters::Type filter, const threats::ThreatInfo& threat) {
    switch (filter) {
        case threats::ThreatsFilters::Active:
            return IsActive(threat);
        // Processed is not the plain opposite of Active: a NotFound threat belongs to neither. An
        // Untreated threat that was discarded is not active, so it counts as Processed.
        case threats::ThreatsFilters::Processed:
            return !IsActive(threat) && threat.status != ThreatStatus::NotFound;
        // Other filter values take every record, including the NotFound ones that both cases above
        // leave out.
        default:
            return true;
    }
}

const char* StatusName(std::uint32_t status) {
    // The status number is the index, so the order of the names must follow the values of
    // ThreatStatus: status 3 gives "Disinfected". The size check turns 6 and above into an empty
    // string instead of a read past the table.
    static constexpr const char* kNames[] = {"Untreated",   "Untreatable", "NotFound",
                                             "Disinfected", "Deleted",     "Quarantined"};
    return status < std::size(kNames) ? kNames[status] : "";
}

const char* ActionName(std::uint32_t action) {
    switch (action) {
        case Actions::Delete:
            return "Delete";
        case Actions::Backup:
            return "Backup";
        case Actions::Skip:
            return "Skip";
        // Actions such as RemovedFromBackup can also end up in lastAction; they have no name here
        // and show as an empty string in the report.
        default:
            return "";
    }
}

// Owns its copy of the records and never changes it, so it needs no lock and its indexes stay
// valid while the manager's map changes.
class Collection : public ozu::object::Ifaces<threats::ICollection> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit Collection(std::vector<threats::ThreatInfo> threats) : m_threats(std::move(threats)) {}

    result_t GetCount(std::uint32_t& count) override {
        count = static_cast<std::uint32_t>(m_threats.size());
        return ozu::sOk;
    }
    result_t GetThreat(threats::ThreatIndex index, threats::ThreatInfo& info) override {
        // Valid indexes run from 0 to the count less one; an empty collection refuses index 0 too.
        if (index >= m_threats.size()) {
            return ozu::eOutOfRange;
        }
        // Copying a record copies its strings, which can throw; the caller gets a result code
        // instead of an exception.
        try {
            info = m_threats[index];
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }

private:
    const std::vector<threats::ThreatInfo> m_threats;
};

// Passes the engine's callbacks on to the manager. It holds a counted reference, so the manager
// lives at least as long as the observer does.
class Observer final : public ScanObserver {
public:
    explicit Observer(ozu::objptr_t<ThreatsManager> manager) : m_manager(std::move(manager)) {}

    void ThreatDetected(const ScanRunInfo& run, ThreatInfo& threat) override {
        m_manager->Detected(run, threat);
    }
    void ThreatAction(const ScanRunInfo&, ThreatInfo& threat, Actions::Type action,
                      result_t result) override {
        m_manager->Acted(threat, action, result);
    }
    void ThreatFinished(const ScanRunInfo&, ThreatInfo& threat, ThreatStatus::Type status) override {
        m_manager->Finished(threat, status);
    }

private:
    const ozu::objptr_t<ThreatsManager> m_manager;
};

}  // namespace

ThreatsManager::ThreatsManager(ozu::IServiceLocator* locator) : m_locator(locator) {}

// The record is built before the mutex is taken, so other threads wait only for the insertion.
void ThreatsManager::Detected(const ScanRunInfo& run, ThreatInfo& threat) {
    try {
        threats::ThreatInfo info;
        info.threatId = threat.Id();
        // The session is the task's own id, so asking GetThreatCollection for session 7 gives the
        // threats of task 7.
        info.sessionId = run.taskId;
        info.taskId = run.taskId;
        info.taskName = run.taskName;
        info.objectName = threat.ObjectName();
        info.detectName =
            ozu::types::string8_t(threat.Verdict().threatName.data(), threat.Verdict().threatName.size());
        info.detectType = threat.Verdict().detectType;
        info.status = ThreatStatus::Untreated;
        info.detectTime = ozu::datetime::GetSystemTime() + ozu::datetime::kPosixEpochTicks;
        std::lock_guard lock(m_mutex);
        // A second detection with the same id replaces the whole record: its status is Untreated
        // again, and what Acted or Finished had stored is gone.
        m_threats.insert_or_assign(info.threatId, std::move(info));
    } catch (...) {
        // The list lacks this threat; the scan goes on.
    }
}

// A failed action leaves the record as it was, so lastAction names the last action that worked. An
// unknown id is passed over, since the record may have been deleted or never stored.
void ThreatsManager::Acted(ThreatInfo& threat, std::uint32_t action, result_t result) {
    std::lock_guard lock(m_mutex);
    const auto found = m_threats.find(threat.Id());
    if (found != m_threats.end() && OZU_SUCCEEDED(result)) {
        found->second.lastAction = action;
        found->second.backupId = threat.BackupId();
    }
}

// The backup id is read again because Treatment clears it only after announcing RemovedFromBackup.
// If copy 12 was given up after a failed removal, Acted still stored 12; the cleared id replaces
// it here, and RestoreObject then answers eNotFound.
void ThreatsManager::Finished(ThreatInfo& threat, std::uint32_t status) {
    std::lock_guard lock(m_mutex);
    const auto found = m_threats.find(threat.Id());
    if (found != m_threats.end()) {
        found->second.status = status;
        found->second.backupId = threat.BackupId();
    }
}

// Marks the active threats whose object is gone from the disk. The mutex is held during all the
// file checks, so the engine's callbacks wait until they are done.
result_t ThreatsManager::VerifyThreats() {
    std::lock_guard lock(m_mutex);
    for (auto& [id, threat] : m_threats) {
        if (!IsActive(threat)) {
            continue;
        }
        const std::string path = ozu::text::Utf16ToUtf8<std::string>(threat.objectName);
        struct stat info {};
        // lstat looks at the entry itself, so a link whose target is gone still counts as present.
        // Only ENOENT proves absence; after another error, such as a folder that may not be
        // searched, the status stays.
        if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
            threat.status = ThreatStatus::NotFound;
        }
    }
    return ozu::sOk;
}

// Forgets the record only; a copy in the backup storage is not touched. Deleting the same id twice
// gives eNotFound the second time.
result_t ThreatsManager::DeleteThreat(threats::ThreatID id) {
    std::lock_guard lock(m_mutex);
    return m_threats.erase(id) != 0 ? ozu::sOk : ozu::eNotFound;
}

result_t ThreatsManager::DiscardThreat(threats::ThreatID id) {
    std::lock_guard lock(m_mutex);
    const auto found = m_threats.find(id);
    if (found == m_threats.end()) {
        return ozu::eNotFound;
    }
    // The record stays in the list and keeps its status, but it is no longer active. Discarding it
    // again succeeds and changes nothing.
    found->second.discarded = true;
    return ozu::sOk;
}

result_t ThreatsManager::GetThreat(threats::ThreatID id, threats::ThreatInfo& info) {
    try {
        std::lock_guard lock(m_mutex);
        const auto found = m_threats.find(id);
        if (found == m_threats.end()) {
            return ozu::eNotFound;
        }
        info = found->second;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ThreatsManager::GetThreatCollection(threats::SessionID session, threats::ThreatsFilters::Type filter,
                                             threats::ICollection** collection) {
    if (collection == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        std::vector<threats::ThreatInfo> taken;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& [id, threat] : m_threats) {
                // Session 0 stands for all sessions. The filter applies in either case.
                if ((session == 0 || threat.sessionId == session) && Takes(filter, threat)) {
                    taken.push_back(threat);
                }
            }
        }
        *collection = new ozu::Object<Collection, ozu::SimpleObjectFactory>(std::move(taken));
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Storage selects the interface looked up in the locator: RestoreObject needs the backup manager,
// Backup the storage that can read a copy's bytes. GetThreat releases the mutex before the lookup,
// so the callers' slow work does not block the engine.
template <class Storage>
result_t ThreatsManager::KeptCopy(threats::ThreatID id, threats::QbObjectID& copy,
                                  ozu::objptr_t<Storage>& storage) {
    threats::ThreatInfo threat;
    OZU_RETURN_IF_FAILED(GetThreat(id, threat));
    if (threat.backupId == 0) {
        return ozu::eNotFound;
    }
    copy = threat.backupId;
    return ozu::GetInterface(m_locator, storage.Ref());
}

result_t ThreatsManager::RestoreObject(threats::ThreatID id, const string16_t& path, bool overwrite) {
    if (overwrite) {
        return ozu::eNotSupported;
    }
    threats::QbObjectID copy = 0;
    ozu::objptr_t<qel::IQelBackupManager> backup;
    OZU_RETURN_IF_FAILED(KeptCopy(id, copy, backup));
    return backup->Restore(copy, path);
}

// Only the status and the last action are taken from info. Its other fields are ignored, so a
// caller cannot change the path or the backup id this way.
result_t ThreatsManager::UpdateThreat(threats::ThreatInfo& info, ozu::IIO* object) {
    if (object != nullptr) {
        return ozu::eNotSupported;
    }
    std::lock_guard lock(m_mutex);
    const auto found = m_threats.find(info.threatId);
    if (found == m_threats.end()) {
        return ozu::eNotFound;
    }
    found->second.status = info.status;
    found->second.lastAction = info.lastAction;
    return ozu::sOk;
}

result_t ThreatsManager::UpdateThreatStatus(threats::ThreatInfo& info, bool processed,
                                            threats::ThreatInfo* previous, threats::ThreatIndex, bool) {
    try {
        std::lock_guard lock(m_mutex);
        const auto found = m_threats.find(info.threatId);
        if (found == m_threats.end()) {
            return ozu::eNotFound;
        }
        // The old record is copied before anything is written. If the copy throws, the stored
        // threat is unchanged.
        if (previous != nullptr) {
            *previous = found->second;
        }
        found->second.status = info.status;
        // processed can only set the discard mark; passing false does not bring a discarded threat
        // back.
        if (processed) {
            found->second.discarded = true;
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ThreatsManager::Backup(threats::ThreatID id, ozu::IIO* out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        threats::QbObjectID copy = 0;
        ozu::objptr_t<threats::IQbStorage> storage;
        OZU_RETURN_IF_FAILED(KeptCopy(id, copy, storage));
        ozu::objptr_t<antimalware::IRemoteIo> io;
        threats::ThreatInfo kept;
        if (const result_t result = storage->GetObjectRemoteIo(copy, io.Ref(), kept); OZU_FAILED(result)) {
            return result;
        }
        ozu::types::blob_t data;
        // The offset grows by what was really read, so a short read loses nothing. With full
        // reads, a copy of 150000 bytes is read at 0, 65536 and 131072 (the last 18928 bytes), and
        // the empty read at 150000 ends the loop.
        for (antimalware::file_offset_t offset = 0;; offset += data.size()) {
            if (const result_t result = io->SeekRead(offset, 64 * 1024, data); OZU_FAILED(result)) {
                return result;
            }
            // The result of the flush is the result of the export, so a failure that shows only
            // then still reaches the caller. An empty copy comes straight here without a write.
            if (data.empty()) {
                return out->Flush();
            }
            std::uint32_t written = 0;
            if (const result_t result =
                    out->Write(data.data(), static_cast<std::uint32_t>(data.size()), &written);
                OZU_FAILED(result)) {
                return result;
            }
            // A partial write is not continued; it ends the export as lack of space, and what was
            // written so far stays in out.
            if (written != data.size()) {
                return ozu::eOutOfSpace;
            }
        }
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ThreatsManager::GetCurrentThreatsInfo(qel::ThreatsInfo& threats) {
    try {
        qel::ThreatsInfo current;
        std::lock_guard lock(m_mutex);
        for (const auto& [id, threat] : m_threats) {
            if (!IsActive(threat)) {
                continue;
            }
            qel::ThreatsInfoEntry entry;
            entry.type = Wide(qel::types::GetEnumNameTables()
                                  .Get(qel::types::EnumId::DetectType)
                                  .NameOf(threat.detectType));
            entry.threatId = Wide(std::to_string(threat.threatId));
            entry.path = threat.objectName;
            entry.action = Wide(ActionName(threat.lastAction));
            entry.componentId = threat.taskName;
            entry.state = Wide(StatusName(threat.status));
            entry.time = static_cast<std::uint64_t>(threat.detectTime);
            current.push_back(std::move(entry));
        }
        // The report is built aside and moved over at the end, so a failure half way leaves the
        // caller's list as it was.
        threats = std::move(current);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

std::shared_ptr<ScanObserver> ThreatsObserver(ozu::objptr_t<ThreatsManager> manager) {
    return std::make_shared<Observer>(std::move(manager));
}

}  // namespace platform::scanner
