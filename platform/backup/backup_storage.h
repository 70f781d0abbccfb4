#pragma once
// The platform's backup storage: copies of the objects that scans removed, each with its record, in one
// folder that only the service may enter (format in doc/backup_storage.md). It answers the backup
// manager (query, removal, restore), the backup configurator (the settings of the task "Backup", which
// the task manager keeps) and the platform's own IBackupStore. The folder is the one the settings name
// when the storage is made (or, when it cannot be had then, first used), and stays until the service
// stops, so that a change of it counts from the next start; the limits (days to keep, size)
// are read each time an object is added. Any thread may call it; one mutex orders every change.
// REQUIRES: the locator outlives the storage.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "ozu/object/object.h"
#include "platform/backup/backup_store.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/backup/backup_storage.h"
#include "qel_common/tools/fs_process/fs_process.h"

namespace platform::backup {

// The task whose settings are the backup settings.
inline constexpr char16_t kBackupTaskName[] = u"Backup";

struct StorageOptions {
    std::string folder;  // empty: the settings' BackupFolder
    // The time of an object added now; null: the system clock.
    std::function<ozu::datetime_t()> now;
};

class BackupStorage
    : public ozu::object::Ifaces<qel::IQelBackupManager, qel::IQelBackupConfigurator, IBackupStore> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    BackupStorage(ozu::IServiceLocator* locator, StorageOptions options);

    // qel::IQelBackupManager
    result_t Query(const qel::QueryFilter& filter, qel::BackupItems& items) override;
    result_t Remove(const qel::QueryFilter& filter) override;
    result_t RemoveByIds(const ozu::types::vector_t<unsigned long>& ids) override;
    result_t Restore(qel::BackupId id, const qel::Path& path) override;

    // qel::IQelBackupConfigurator, through the task manager's settings of the task "Backup"; a setting
    // that does not validate is refused with eInvalidArgument.
    result_t SetSettings(const qel::settings::BackupSettings& settings) override;
    result_t GetSettings(qel::settings::BackupSettings& settings) override;

    // Opens the folder, making it when it is missing; a failure is traced and the folder is tried
    // again when the storage is used.
    void Prepare();

    // IBackupStore
    result_t Save(int fd, const StoredObject& object, qel::BackupId& id) override;
    result_t Discard(qel::BackupId id) override;
    result_t Open(qel::BackupId id, int& fd, StoredObject& object) override;

private:
    // Called with m_mutex held: the folder open and its objects read, or the failure.
    result_t Ready();
    void Load();
    // The whole content of the folder's file name; false when it cannot be read.
    bool ReadAt(const char* name, std::string& text) const;
    // The ids of the objects that filter takes, oldest first.
    result_t Select(const qel::QueryFilter& filter, std::vector<qel::BackupId>& ids);
    void RemoveObject(qel::BackupId id);
    // Removes the objects older than the days to keep, then the oldest until incoming bytes fit.
    void MakeRoom(const qel::settings::BackupSettingsBase& limits, std::uint64_t incoming);
    ozu::datetime_t Now() const;

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    const StorageOptions m_options;

    std::mutex m_mutex;
    ozu::filesystem::UniqueFd m_folder;
    std::string m_folderPath;
    std::map<qel::BackupId, StoredObject> m_objects;  // oldest first
    std::uint64_t m_totalSize = 0;
    qel::BackupId m_nextId = 1;
};

// Creates the storage over locator (in which it finds the task manager) and registers it in root as
// qel::IQelBackupManager, qel::IQelBackupConfigurator and IBackupStore, with the quarantine storage over
// it as threats::IQbStorage and, as antimalware::IRemoteIo, a reader that stands for no object.
result_t AddBackupStorage(RootLocator& root, ozu::IServiceLocator* locator, StorageOptions options = {});

}  // namespace platform::backup
