#pragma once
// The platform's storage mutex (qel::IStorageMutex): one shared mutex for everyone who asks the
// root locator for it. Any thread may call it.

#include <shared_mutex>

#include "ozu/object/object.h"
#include "qel_common/synchronized_storage/storage_mutex.h"

namespace platform {

class StorageMutex : public ozu::object::Ifaces<qel::IStorageMutex> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Lock() override;
    result_t Unlock() override;
    result_t LockShared() override;
    result_t TryLock() override;
    result_t UnlockShared() override;

private:
    std::shared_mutex m_mutex;
};

// A new mutex with one reference.
result_t CreateStorageMutex(qel::IStorageMutex** out);

}  // namespace platform
