/*
 * Keeps copies of files in one private folder, each as a data file and a record named after its
 * id, with an index of the records in memory. Operations on the objects take m_mutex and call
 * Ready(), which opens the folder and loads the index at first use; the helpers Ready, Load,
 * Select, MakeRoom and RemoveObject expect the lock to be held. Save writes the record last and
 * RemoveObject deletes it first, so a record stands for a whole object. Settings come from the
 * task manager and are not guarded by the lock.
 */
#include "platform/backup/backup_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

#include "ozu/exceptions/manage_exception.h"
#include "ozu/text/convert.h"
#include "platform/backup/item_query.h"
#include "platform/backup/quarantine_storage.h"
#include "qel_common/export/qel_common/tools_03.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/file_identity/file_identity.h"
#include "qel_common/tools/product_files/product_files.h"
#include "qel_common/types/result_codes.h"

namespace platform::backup {
namespace {

using ozu::filesystem::UniqueFd;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr char kRecordSuffix[] = ".record";
constexpr char kDataSuffix[] = ".data";
// Holds the next free id as decimal text. Without it, removing the newest object and starting
// again would hand out its id a second time.
constexpr char kNextIdFile[] = "next-id";
constexpr std::uint64_t kMegabyte = 1024 * 1024;

std::string DataName(qel::BackupId id) {
    return std::to_string(id) + kDataSuffix;
}

std::string RecordName(qel::BackupId id) {
    return std::to_string(id) + kRecordSuffix;
}

// Call it right after the failed system call, before anything else can change errno.
result_t LastError() {
    return ozu::ResultFromErrno(errno);
}

// Copies every byte of from, read from its start, to the end of to.
result_t CopyBytes(int from, int to, std::uint64_t& copied) {
    std::vector<char> buffer(64 * 1024);
    copied = 0;
    for (;;) {
        // Reading by offset leaves the descriptor's own position alone and does not depend on it,
        // so a caller that has already read from the file still gets a full copy. The running
        // total serves as the offset: a file of 100,000 bytes may come as 65,536 and then 34,464,
        // and the next read gives 0 and ends the loop.
        const ssize_t read = ::pread(from, buffer.data(), buffer.size(), static_cast<off_t>(copied));
        if (read < 0) {
            // Nothing was read, so the same offset is tried again.
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (read == 0) {
            return ozu::sOk;
        }
        if (const result_t written =
                qel::tools::WriteAll(to, {buffer.data(), static_cast<std::size_t>(read)});
            OZU_FAILED(written)) {
            return written;
        }
        copied += static_cast<std::uint64_t>(read);
    }
}

// What a failed step of a restore tells its caller.
result_t RestoreError(int error) {
    // A missing parent and a parent that is no directory are one case to the caller. ELOOP is what
    // an open that refuses links reports when it meets one.
    switch (error) {
        case EEXIST:
            return ozu::eAlreadyExists;
        case ENOTDIR:
        case ENOENT:
            return ozu::ePathNotFound;
        case EROFS:
            return qel::eReadOnlyFileSystem;
        case ELOOP:
            return qel::eLinkRefused;
        default:
            return ozu::ResultFromErrno(error);
    }
}

std::string Narrow(const ozu::types::string16_t& text) {
    return ozu::text::Utf16ToUtf8<std::string>(text);
}

}  // namespace

// The tracer is optional here: a failed lookup is ignored and the storage is still built.
BackupStorage::BackupStorage(ozu::IServiceLocator* locator, StorageOptions options)
    : m_locator(locator), m_options(std::move(options)) {
    (void)ozu::GetInterface(m_locator, m_tracer.Ref());
}

// A clock supplied in the options must count in the same ticks as the line below, since its values
// are stored as addTime and compared with the age limit in MakeRoom.
ozu::datetime_t BackupStorage::Now() const {
    if (m_options.now) {
        return m_options.now();
    }
    return ozu::datetime::GetSystemTime() + ozu::datetime::kPosixEpochTicks;
}

result_t BackupStorage::GetSettings(qel::settings::BackupSettings& settings) {
    try {
        ozu::objptr_t<qel::IQelTaskManager> taskManager;
        if (const result_t result = ozu::GetInterface(m_locator, taskManager.Ref()); OZU_FAILED(result)) {
            return result;
        }
        ozu::any_struct_t holder;
        if (const result_t result = taskManager->GetSettings(kBackupTaskName, holder); OZU_FAILED(result)) {
            return result;
        }
        // The holder can carry a structure of any type, so its type id is checked before the cast;
        // without that, another task's settings would be read as backup settings.
        if (holder.meta() == nullptr || holder.get() == nullptr ||
            holder.meta()->id != ozu::meta::Described<qel::settings::BackupSettings>::kId) {
            return ozu::eFail;
        }
        settings = *static_cast<const qel::settings::BackupSettings*>(holder.get());
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot read the backup settings: ");
    }
}

result_t BackupStorage::SetSettings(const qel::settings::BackupSettings& settings) {
    try {
        ozu::objptr_t<qel::IQelTaskManager> taskManager;
        if (const result_t result = ozu::GetInterface(m_locator, taskManager.Ref()); OZU_FAILED(result)) {
            return result;
        }
        // There are two ways to fail: the call itself, whose result is passed on, and the
        // validation of the values, which is reported apart and becomes an invalid argument.
        qel::SettingsValidationResult validation;
        const result_t result = taskManager->SetSettings3(
            kBackupTaskName, qel::tools::MakeAnyStruct(m_locator.get(), settings), validation, {});
        if (OZU_FAILED(result)) {
            return result;
        }
        return OZU_FAILED(validation.result) ? ozu::eInvalidArgument : ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot keep the backup settings: ");
    }
}

// Returns nothing because a failure is not final: the folder stays unopened, and the next
// operation calls Ready() again.
void BackupStorage::Prepare() {
    std::lock_guard lock(m_mutex);
    if (const result_t result = Ready(); OZU_FAILED(result)) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo,
                  "The backup folder is not ready yet: 0x" << ozu::detail::Hex << result);
    }
}

result_t BackupStorage::Ready() {
    // The open descriptor is the mark of readiness. Once it is there, neither the path nor the
    // settings are looked at again.
    if (m_folder.Get() >= 0) {
        return ozu::sOk;
    }
    std::string path = m_options.folder;
    // A folder given in the options wins, and the settings are not asked for at all.
    if (path.empty()) {
        qel::settings::BackupSettings settings;
        if (const result_t result = GetSettings(settings); OZU_FAILED(result)) {
            return result;
        }
        path = Narrow(settings.backupFolder);
    }
    // Trailing slashes would leave the last part of the path empty: "/var/backup//" becomes
    // "/var/backup". The size test keeps a lone "/", whose empty name then makes mkdirat fail.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path.empty() || path.front() != '/') {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                  "The backup folder is not an absolute path: '" << path << "'");
        return ozu::eInvalidArgument;
    }
    // The folder is created when missing, and its parent must already be there; no link is followed on
    // the way, and only this process's user may enter it.
    const std::string parent = path.substr(0, path.rfind('/') + 1);
    // "/var/opt/backup" splits into the parent "/var/opt/", slash included, and the name "backup".
    const std::string name = path.substr(parent.size());
    UniqueFd parentFd(qel::tools::OpenBelow("/", parent.c_str(), O_RDONLY | O_DIRECTORY));
    if (parentFd.Get() < 0) {
        return LastError();
    }
    // Something of that name may already exist; the open below then succeeds only if it is a real
    // directory and not a link.
    if (::mkdirat(parentFd.Get(), name.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        return LastError();
    }
    m_folder.Reset(::openat(parentFd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (m_folder.Get() < 0) {
        return LastError();
    }
    struct stat info {};
    result_t result = ozu::sOk;
    // Owner and mode are checked on the open descriptor, not on the path, so they are those of the
    // folder used from here on. The mode is set again when it differs, as the folder may be an
    // older one or the umask may have taken bits from a new one.
    if (::fstat(m_folder.Get(), &info) != 0) {
        result = LastError();
    } else if (info.st_uid != ::geteuid()) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError,
                  "The backup folder " << path << " belongs to another user");
        result = ozu::eAccessDenied;
    } else if ((info.st_mode & 07777) != kFolderMode && ::fchmod(m_folder.Get(), kFolderMode) != 0) {
        result = LastError();
    }
    if (OZU_FAILED(result)) {
        // The descriptor must go, or the test at the top would take the refused folder for a ready
        // one at the next call.
        m_folder.Reset(-1);
        return result;
    }
    m_folderPath = path;
    Load();
    return ozu::sOk;
}

// Rebuilds the index, the total size and the next id from the folder alone. It needs m_folder open
// and starts from empty, so nothing from before is carried over.
void BackupStorage::Load() {
    m_objects.clear();
    m_totalSize = 0;
    m_nextId = 1;
    std::string text;
    if (ReadAt(kNextIdFile, text)) {
        std::uint64_t next = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), next);
        // A counter that is missing, not a number or 0 leaves the start value 1; the records found
        // below then raise it as far as needed.
        if (error == std::errc() && next > 0) {
            m_nextId = next;
        }
    }
    // A second descriptor is opened because the directory stream takes over the one it gets and
    // closes it at closedir, while m_folder has to stay open.
    UniqueFd listed(::openat(m_folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* directory = listed.IsOpen() ? ::fdopendir(listed.Get()) : nullptr;
    if (directory == nullptr) {
        OZU_TRACE(m_tracer.get(), ozu::eTraceError, "Cannot list the backup folder " << m_folderPath);
        return;
    }
    listed.Release();  // the stream's now
    // The names are gathered before any is handled, because the loop below deletes files, and a
    // directory that changes while it is read may or may not list the changed entries.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    for (const std::string& name : names) {
        const std::string_view view(name);
        if (view.ends_with(".tmp")) {
            // Left by a save or a record write that was cut short.
            ::unlinkat(m_folder.Get(), name.c_str(), 0);
            continue;
        }
        if (!view.ends_with(kRecordSuffix)) {
            continue;
        }
        std::optional<StoredObject> object;
        if (ReadAt(name.c_str(), text)) {
            object = ParseRecord(text);
        }
        struct stat data {};
        // An object counts when its record parses, the id inside matches the file name, and a
        // regular data file stands beside it. A "7.record" that holds id 8 is left out; otherwise
        // later removals by id would touch the wrong files.
        if (!object || RecordName(object->item.objectId) != name ||
            ::fstatat(m_folder.Get(), DataName(object->item.objectId).c_str(), &data, AT_SYMLINK_NOFOLLOW) !=
                0 ||
            !S_ISREG(data.st_mode)) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "The backup folder's " << name << " is no whole object; it is left out");
            continue;
        }
        const qel::BackupId id = object->item.objectId;
        // The size comes from the record, the same value RemoveObject takes off again, so the
        // total stays balanced.
        m_totalSize += object->item.fileSize;
        m_objects.emplace(id, std::move(*object));
        // Keeps new ids above the existing ones even when the counter is behind: with a counter of
        // 5 and a record 9, the next id is 10.
        if (id >= m_nextId) {
            m_nextId = id + 1;
        }
    }
}

// True only when the file was read to its end. On false the text may hold old or partial content
// and must not be used.
bool BackupStorage::ReadAt(const char* name, std::string& text) const {
    UniqueFd fd(::openat(m_folder.Get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) {
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t read = ::read(fd.Get(), buffer, sizeof buffer);
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            return true;
        }
        text.append(buffer, static_cast<std::size_t>(read));
    }
}

void BackupStorage::RemoveObject(qel::BackupId id) {
    const auto found = m_objects.find(id);
    // An unknown id is no error here; callers that must report one look it up first.
    if (found == m_objects.end()) {
        return;
    }
    // The record goes first: an object whose record is gone is no object, whatever is left of its bytes.
    ::unlinkat(m_folder.Get(), RecordName(id).c_str(), 0);
    ::unlinkat(m_folder.Get(), DataName(id).c_str(), 0);
    // The size is read through the iterator, so this has to come before the erase. The id is taken
    // by value for a like reason: MakeRoom passes the key of the very entry that is erased.
    m_totalSize -= found->second.item.fileSize;
    m_objects.erase(found);
}

// Applies the age limit first and the size limit to what is left, so that objects still in date
// are not removed for space which expired ones give back. A limit of 0 switches its part off.
void BackupStorage::MakeRoom(const qel::settings::BackupSettingsBase& limits, std::uint64_t incoming) {
    if (limits.daysToLive != 0) {
        const ozu::datetime_t oldest =
            Now() - static_cast<ozu::datetime_t>(limits.daysToLive) * ozu::datetime::kTicksPerDay;
        // The ids are collected first, since RemoveObject erases from the map and would invalidate
        // the loop's iterator.
        std::vector<qel::BackupId> expired;
        for (const auto& [id, object] : m_objects) {
            // An object exactly at the limit stays: with 30 days to live it goes once it is more
            // than 30 days old.
            if (object.item.addTime < oldest) {
                expired.push_back(id);
            }
        }
        for (const qel::BackupId id : expired) {
            RemoveObject(id);
        }
    }
    if (limits.backupSizeLimit != 0) {
        const std::uint64_t limit = limits.backupSizeLimit * kMegabyte;
        // With a limit of 100 MB, 95 MB kept and 10 MB coming, objects go until at most 90 MB are
        // left. The first entry is taken as the oldest, which relies on the map being ordered by
        // id and on ids that grow. Save refuses an object larger than the limit beforehand, so an
        // emptied storage has room for it.
        while (!m_objects.empty() && m_totalSize + incoming > limit) {
            RemoveObject(m_objects.begin()->first);
        }
    }
}

// The steps on disk are ordered so that an interruption leaves no record without its data: make
// room, advance the counter, write the data under a temporary name, rename it, write the record.
// The index in memory changes last.
result_t BackupStorage::Save(int fd, const StoredObject& object, qel::BackupId& id) {
    try {
        // The storage is the service's, whoever reads the object for it (a user's file scan).
        const qel::tools::ServiceFileIdentity service;
        std::lock_guard lock(m_mutex);
        if (const result_t result = Ready(); OZU_FAILED(result)) {
            return result;
        }
        qel::settings::BackupSettings settings;  // the defaults' limits when the settings cannot be read
        if (const result_t read = OZU_TRACE_CHECK_RESULT(m_tracer.get(), GetSettings(settings),
                                                         "The default limits of the backup apply");
            OZU_FAILED(read)) {
            settings = {};
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0) {
            return LastError();
        }
        // The copy reads by offset and the limits need a size, so pipes, devices and directories
        // are refused.
        if (!S_ISREG(info.st_mode)) {
            return ozu::eInvalidArgument;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
        const std::uint64_t limit = settings.base.backupSizeLimit * kMegabyte;
        // Checked before MakeRoom, which would otherwise empty the whole storage for an object
        // that cannot fit.
        if (limit != 0 && size > limit) {
            OZU_TRACE(m_tracer.get(), ozu::eTraceWarning,
                      "An object of " << size << " bytes is larger than the backup may be");
            return ozu::eOutOfSpace;
        }
        MakeRoom(settings.base, size);

        // The counter is on disk before the id is used. With 7 next, the file gets "8" and then
        // object 7 is written; if the save fails after that, 7 is skipped and not given out again.
        const qel::BackupId newId = m_nextId;
        if (const result_t result = qel::tools::WriteFileAtomicallyAt(m_folder.Get(), kNextIdFile,
                                                                      std::to_string(newId + 1), {kFileMode});
            OZU_FAILED(result)) {
            return result;
        }
        m_nextId = newId + 1;

        // The caller's object is left untouched. In the copy the id and the time are set here, and
        // the size is set by CopyBytes to the bytes really copied, which can differ from the fstat
        // above if the file changed meanwhile.
        StoredObject kept = object;
        kept.item.objectId = newId;
        kept.item.addTime = Now();
        const std::string data = DataName(newId);
        // A leftover of the same name is removed first, because the exclusive create below fails
        // on an existing file.
        const std::string temporary = data + ".tmp";
        ::unlinkat(m_folder.Get(), temporary.c_str(), 0);
        result_t result = ozu::sOk;
        {
            UniqueFd out(::openat(m_folder.Get(), temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
            if (out.Get() < 0) {
                return LastError();
            }
            result = CopyBytes(fd, out.Get(), kept.item.fileSize);
            // The bytes are forced to disk before the rename, so that the final name does not come
            // to stand for data that a power loss could still take. The close is checked too, as a
            // late write error may show up there.
            if (OZU_SUCCEEDED(result) && ::fsync(out.Get()) != 0) {
                result = LastError();
            }
            if (OZU_SUCCEEDED(result) && out.Close() != 0) {
                result = LastError();
            }
        }
        // Only complete data gets its final name. Should the process end before the record is
        // written, Load finds a data file without a record and does not count it as an object.
        if (OZU_SUCCEEDED(result) &&
            ::renameat(m_folder.Get(), temporary.c_str(), m_folder.Get(), data.c_str()) != 0) {
            result = LastError();
        }
        if (OZU_SUCCEEDED(result)) {
            result = qel::tools::WriteFileAtomicallyAt(m_folder.Get(), RecordName(newId).c_str(),
                                                       RecordText(kept), {kFileMode});
        }
        // The failure may lie before or after the rename, so both names are removed; at most one
        // of them exists.
        if (OZU_FAILED(result)) {
            ::unlinkat(m_folder.Get(), temporary.c_str(), 0);
            ::unlinkat(m_folder.Get(), data.c_str(), 0);
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "Save(fd, object, id)", result,
                                    "Cannot keep a copy of " << kept.path);
            return result;
        }
        // The size is added before the record is moved into the map, and both happen only once the
        // files are in place.
        m_totalSize += kept.item.fileSize;
        m_objects.emplace(newId, std::move(kept));
        id = newId;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot keep a copy of an object: ");
    }
}

result_t BackupStorage::Discard(qel::BackupId id) {
    // Taken before the folder is touched, as in Save, since the folder admits the service's user
    // alone.
    const qel::tools::ServiceFileIdentity service;
    std::lock_guard lock(m_mutex);
    if (const result_t result = Ready(); OZU_FAILED(result)) {
        return result;
    }
    // RemoveObject is silent about an unknown id, so the caller's error is decided here.
    if (m_objects.count(id) == 0) {
        return ozu::eNotFound;
    }
    RemoveObject(id);
    return ozu::sOk;
}

// On success the caller owns fd and must close it. The record is copied out, so both can be used
// without the lock; an object removed meanwhile stays readable through the open descriptor. On
// failure neither output is changed.
result_t BackupStorage::Open(qel::BackupId id, int& fd, StoredObject& object) {
    try {
        std::lock_guard lock(m_mutex);
        if (const result_t result = Ready(); OZU_FAILED(result)) {
            return result;
        }
        const auto found = m_objects.find(id);
        if (found == m_objects.end()) {
            return ozu::eNotFound;
        }
        const int opened = ::openat(m_folder.Get(), DataName(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (opened < 0) {
            return LastError();
        }
        object = found->second;
        fd = opened;
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot open a kept object: ");
    }
}

// Gives the ids of the matching objects in the order of the map. The caller holds m_mutex, and
// must keep it for as long as it uses the ids. The filter is turned into a query first, so a bad
// one fails before the folder is opened.
result_t BackupStorage::Select(const qel::QueryFilter& filter, std::vector<qel::BackupId>& ids) {
    ItemQuery query;
    if (const result_t result = ItemQuery::Make(m_tracer.get(), filter, query); OZU_FAILED(result)) {
        return result;
    }
    if (const result_t result = Ready(); OZU_FAILED(result)) {
        return result;
    }
    ids.clear();
    for (const auto& [id, object] : m_objects) {
        if (query.Takes(object.item)) {
            ids.push_back(id);
        }
    }
    return ozu::sOk;
}

result_t BackupStorage::Query(const qel::QueryFilter& filter, qel::BackupItems& items) {
    try {
        std::lock_guard lock(m_mutex);
        std::vector<qel::BackupId> ids;
        if (const result_t result = Select(filter, ids); OZU_FAILED(result)) {
            return result;
        }
        // The newest lastCount of the matches, then the page of them that offset and limit give.
        std::size_t first = 0;
        // With 10 matches, lastCount 4, offset 1 and limit 2, first becomes 6 and then 7, and last
        // becomes 9: positions 7 and 8 are returned. A lastCount of 0 keeps all matches.
        if (filter.lastCount != 0 && ids.size() > filter.lastCount) {
            first = ids.size() - filter.lastCount;
        }
        // An offset past the end is cut to the size and gives an empty page, not an error; so does
        // a limit of 0.
        first = std::min(ids.size(), first + filter.offset);
        const std::size_t last = std::min<std::size_t>(ids.size(), first + filter.limit);
        qel::BackupItems selected;
        for (std::size_t i = first; i < last; ++i) {
            // Each id is still in the map, because the lock has been held since Select.
            selected.push_back(m_objects.at(ids[i]).item);
        }
        items = std::move(selected);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot query the backup: ");
    }
}

result_t BackupStorage::Remove(const qel::QueryFilter& filter) {
    try {
        std::lock_guard lock(m_mutex);
        std::vector<qel::BackupId> ids;
        if (const result_t result = Select(filter, ids); OZU_FAILED(result)) {
            return result;
        }
        // Removes everything Select returned; the cut by lastCount, offset and limit that Query
        // makes is not made here. The ids are a list of their own, so erasing from the map does
        // not disturb the loop.
        for (const qel::BackupId id : ids) {
            RemoveObject(id);
        }
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot remove objects from the backup: ");
    }
}

result_t BackupStorage::RemoveByIds(const ozu::types::vector_t<unsigned long>& ids) {
    try {
        std::lock_guard lock(m_mutex);
        if (const result_t result = Ready(); OZU_FAILED(result)) {
            return result;
        }
        result_t result = ozu::sOk;
        for (const unsigned long id : ids) {
            // An unknown id does not stop the rest: the others are removed, and not found is
            // returned at the end. A repeated id counts as unknown the second time, so {5, 5}
            // removes object 5 and still reports not found.
            if (m_objects.count(id) == 0) {
                result = ozu::eNotFound;
                continue;
            }
            RemoveObject(id);
        }
        return result;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot remove objects from the backup: ");
    }
}

// Copies a kept object back to its original path, or to target if one is given; the object also
// stays in the backup. The lock is held inside Open alone, so a long copy does not block the
// storage. The file is built under a temporary name beside its destination and appears there in
// one step.
result_t BackupStorage::Restore(qel::BackupId id, const qel::Path& target) {
    try {
        StoredObject object;
        int opened = -1;
        if (const result_t result = Open(id, opened, object); OZU_FAILED(result)) {
            return result;
        }
        // Takes over the descriptor at once, so every return below closes it.
        UniqueFd data(opened);
        std::string path;
        if (target.empty()) {
            // A record may carry a path that is empty or not absolute; such an object can be
            // restored only to a target that the caller names.
            if (object.path.empty() || object.path.front() != '/') {
                return qel::eNoAbsoluteOriginalPath;
            }
            path = object.path;
        } else {
            path = Narrow(target);
            if (path.front() != '/') {
                return ozu::eInvalidArgument;
            }
        }
        // "/home/a.txt" gives the parent "/home/" and the name "a.txt". A path that ends in a
        // slash gives an empty name and is refused below, as are the two names that stand for
        // directories.
        const std::size_t slash = path.rfind('/');
        const std::string parent = path.substr(0, slash + 1);
        const std::string name = path.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") {
            return ozu::eInvalidArgument;
        }
        // No link is followed on the way to the target, and nothing already there is replaced.
        UniqueFd directory(qel::tools::OpenBelow("/", parent.c_str(), O_RDONLY | O_DIRECTORY));
        if (directory.Get() < 0) {
            return RestoreError(errno);
        }
        struct stat existing {};
        // Spares the copy when the target already exists. A file that appears during the copy is
        // caught by the rename below, which does not replace either.
        if (::fstatat(directory.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            return ozu::eAlreadyExists;
        }
        // The temporary file lies in the target's own directory, because a rename cannot cross
        // file systems.
        const std::string temporary = "." + name + ".restore.tmp";
        ::unlinkat(directory.Get(), temporary.c_str(), 0);
        result_t result = ozu::sOk;
        {
            // Created for its owner only, so others cannot open the content before the recorded
            // owner and mode are set.
            UniqueFd out(::openat(directory.Get(), temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
            if (out.Get() < 0) {
                return RestoreError(errno);
            }
            std::uint64_t copied = 0;
            result = CopyBytes(data.Get(), out.Get(), copied);
            // The owner is set before the mode, because changing the owner can clear the
            // set-user-ID and set-group-ID bits that the mode may bring back.
            if (OZU_SUCCEEDED(result) && ::fchown(out.Get(), object.ownerUid, object.ownerGid) != 0) {
                result = LastError();
            }
            // The mask drops the file type bits: a recorded 0100644 becomes 0644.
            if (OZU_SUCCEEDED(result) && ::fchmod(out.Get(), object.mode & 07777) != 0) {
                result = LastError();
            }
            // As in Save, the content reaches the disk before the final name does.
            if (OZU_SUCCEEDED(result) && ::fsync(out.Get()) != 0) {
                result = LastError();
            }
        }
        if (OZU_SUCCEEDED(result) && ::renameat2(directory.Get(), temporary.c_str(), directory.Get(),
                                                 name.c_str(), RENAME_NOREPLACE) != 0) {
            result = RestoreError(errno);
        }
        if (OZU_FAILED(result)) {
            ::unlinkat(directory.Get(), temporary.c_str(), 0);
            OZU_TRACE_FAILED_RESULT(m_tracer.get(), "Restore(id, path)", result,
                                    "Cannot restore object " << id << " to " << path);
            return result;
        }
        (void)::fsync(directory.Get());
        // Reached whatever the sync of the directory gave, since the file is already in place
        // under its name.
        OZU_TRACE(m_tracer.get(), ozu::eTraceInfo, "Restored object " << id << " to " << path);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(m_tracer.get(), "Cannot restore an object: ");
    }
}

// Registers the storage, the quarantine over it and the object reader, in that order; after a
// failed registration the remaining ones are skipped and its result is returned.
result_t AddBackupStorage(RootLocator& root, ozu::IServiceLocator* locator, StorageOptions options) {
    try {
        ozu::objptr_t<BackupStorage> storage(
            new ozu::Object<BackupStorage, ozu::SimpleObjectFactory>(locator, std::move(options)), false);
        // One object serves all three interfaces, so their callers share the same index, lock and
        // open folder.
        result_t result = root.RegisterAs<qel::IQelBackupManager, qel::IQelBackupConfigurator, IBackupStore>(
            static_cast<qel::IQelBackupManager*>(storage.get()));
        if (OZU_SUCCEEDED(result)) {
            // Built over the storage object itself, so it works on the same kept objects and not
            // on a second index of the folder.
            ozu::objptr_t<QuarantineStorage> quarantine(
                new ozu::Object<QuarantineStorage, ozu::SimpleObjectFactory>(storage.get()), false);
            result =
                root.RegisterAs<threats::IQbStorage>(static_cast<threats::IQbStorage*>(quarantine.get()));
        }
        if (OZU_SUCCEEDED(result)) {
            // The registered reader is made with -1 in place of a descriptor, so it has no open
            // file behind it.
            ozu::objptr_t<ObjectReader> none(new ozu::Object<ObjectReader, ozu::SimpleObjectFactory>(-1),
                                             false);
            result =
                root.RegisterAs<antimalware::IRemoteIo>(static_cast<antimalware::IRemoteIo*>(none.get()));
        }
        if (OZU_SUCCEEDED(result)) {
            // The folder is there from the start, as the settings that name it require; one that cannot
            // be had now is tried again at its first use.
            storage->Prepare();
        }
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform::backup
