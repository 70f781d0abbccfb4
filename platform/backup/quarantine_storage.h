#pragma once
// The objects of the backup storage as the threats interfaces reach them: threats::IQbStorage hands out,
// for each kept object, an antimalware::IRemoteIo that reads its bytes, and what is known of the
// threat it was kept for. Any thread may call them; each reader holds its object's bytes open, so it
// reads them even after the object leaves the storage.

#include "ozu/fs/unique_fd.h"
#include "ozu/object/object.h"
#include "platform/backup/backup_store.h"
#include "qel_common/threats/threats_manager.h"
#include "qel_common/tools/fs_process/fs_process.h"

namespace platform::backup {

class QuarantineStorage : public ozu::object::Ifaces<threats::IQbStorage> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit QuarantineStorage(IBackupStore* store);

    // eNotFound for an id the backup storage does not hold.
    result_t GetObjectRemoteIo(threats::QbObjectID id, antimalware::IRemoteIo** io,
                               threats::ThreatInfo& info) override;

private:
    ozu::objptr_t<IBackupStore> m_store;
};

// The bytes of one kept object, or of none: the reader registered in the locator by id stands for no
// object and answers eNotFound.
class ObjectReader : public ozu::object::Ifaces<antimalware::IRemoteIo> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Takes fd, which it closes; -1 for no object.
    explicit ObjectReader(int fd) : m_fd(fd) {}

    result_t GetSize(antimalware::file_size_t& size) override;
    // At most kMaxRead bytes a call.
    result_t SeekRead(antimalware::file_offset_t offset, std::uint32_t count,
                      ozu::types::blob_t& data) override;

    static constexpr std::uint32_t kMaxRead = 1024 * 1024;

private:
    ozu::filesystem::UniqueFd m_fd;
};

}  // namespace platform::backup
