/*
 * Opens a kept object in the backup store and hands it out as a reader over a file descriptor,
 * with a threat description filled from its record. From then on the reader uses the descriptor
 * alone and no longer asks the store.
 */
#include "platform/backup/quarantine_storage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/antimalware/treat_action.h"

namespace platform::backup {

QuarantineStorage::QuarantineStorage(IBackupStore* store) : m_store(store) {}

result_t QuarantineStorage::GetObjectRemoteIo(threats::QbObjectID id, antimalware::IRemoteIo** io,
                                              threats::ThreatInfo& info) {
    if (io == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        int fd = -1;
        StoredObject object;
        if (const result_t result = m_store->Open(id, fd, object); OZU_FAILED(result)) {
            return result;
        }
        ozu::objptr_t<ObjectReader> reader(new ozu::Object<ObjectReader, ozu::SimpleObjectFactory>(fd),
                                           false);
        // Filled as a local, so a string copy that throws leaves the caller's info as it was.
        threats::ThreatInfo threat;
        threat.objectName = object.item.fileName;
        threat.detectName = object.item.detectName;
        threat.detectType = object.item.detectType;
        threat.status = antimalware::ThreatStatus::Deleted;
        threat.backupId = id;
        threat.detectTime = object.item.addTime;
        info = std::move(threat);
        *io = reader.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ObjectReader::GetSize(antimalware::file_size_t& size) {
    if (m_fd.Get() < 0) {
        return ozu::eNotFound;
    }
    struct stat info {};
    if (::fstat(m_fd.Get(), &info) != 0) {
        return ozu::ResultFromErrno(errno);
    }
    size = static_cast<antimalware::file_size_t>(info.st_size);
    return ozu::sOk;
}

result_t ObjectReader::SeekRead(antimalware::file_offset_t offset, std::uint32_t count,
                                ozu::types::blob_t& data) {
    if (m_fd.Get() < 0) {
        return ozu::eNotFound;
    }
    try {
        // Bytes gather in a local buffer, so data keeps its old content when a read fails. A count
        // of 3 MiB is cut to 1 MiB.
        ozu::types::blob_t read;
        read.resize(std::min(count, kMaxRead));
        std::size_t got = 0;
        while (got < read.size()) {
            // pread takes its position from offset + got and leaves the descriptor's own position
            // alone, so one call does not disturb another.
            const ssize_t now =
                ::pread(m_fd.Get(), read.data() + got, read.size() - got, static_cast<off_t>(offset + got));
            if (now < 0 && errno == EINTR) {
                continue;
            }
            if (now < 0) {
                return ozu::ResultFromErrno(errno);
            }
            // End of file ends the loop: 100 bytes asked at offset 950 of a 1000-byte object give
            // 50, and an offset past the end gives sOk with empty data.
            if (now == 0) {
                break;
            }
            got += static_cast<std::size_t>(now);
        }
        read.resize(got);
        data = std::move(read);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace platform::backup
