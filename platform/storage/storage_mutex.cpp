/*
 * Forwards the storage lock calls to one std::shared_mutex: Lock and LockShared block until
 * granted, TryLock answers eLocked instead of waiting, and an unlock must match the kind of lock
 * the thread holds.
 */
#include "platform/storage/storage_mutex.h"

namespace platform {

result_t StorageMutex::Lock() {
    m_mutex.lock();
    return ozu::sOk;
}

result_t StorageMutex::Unlock() {
    m_mutex.unlock();
    return ozu::sOk;
}

result_t StorageMutex::LockShared() {
    m_mutex.lock_shared();
    return ozu::sOk;
}

result_t StorageMutex::TryLock() {
    return m_mutex.try_lock() ? ozu::sOk : ozu::eLocked;
}

result_t StorageMutex::UnlockShared() {
    m_mutex.unlock_shared();
    return ozu::sOk;
}

result_t CreateStorageMutex(qel::IStorageMutex** out) {
    return ozu::CreateInstanceAs<StorageMutex>(nullptr, out);
}

}  // namespace platform
