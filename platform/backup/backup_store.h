#pragma once
// The backup storage as the platform's own components reach it in the root locator: the scanning
// engine keeps a copy of an object before it removes it, and the threats manager and the quarantine
// storage read a kept copy. Any thread may call it.

#include "ozu/rtl/object.h"
#include "platform/backup/stored_object.h"

namespace platform::backup {

class IBackupStore : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x1B7C4D02);

    // Keeps the bytes of the open regular file fd, from its start, with the record of object (its id,
    // time and size are the storage's own), after the settings' limits made room for it: sOk with the
    // new id; eOutOfSpace for an object larger than the whole storage may be.
    virtual result_t Save(int fd, const StoredObject& object, qel::BackupId& id) = 0;
    // Gives up an object again (the removal it was kept for did not happen); eNotFound for none.
    virtual result_t Discard(qel::BackupId id) = 0;
    // A descriptor of the kept bytes, for reading, which the caller closes, and the object's record.
    virtual result_t Open(qel::BackupId id, int& fd, StoredObject& object) = 0;

protected:
    ~IBackupStore() = default;
};

}  // namespace platform::backup
