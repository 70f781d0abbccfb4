#pragma once

// The platform's reader and writer lock of the settings storage, shared by everyone who reaches it
// through the same locator: any number of shared holders at once, or one exclusive holder. Any
// thread may call it; a lock is released by the thread that took it.

#include "ozu/rtl/object.h"

namespace qel {

class IStorageMutex : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x76E417FD);

    virtual result_t Lock() = 0;
    virtual result_t Unlock() = 0;
    virtual result_t LockShared() = 0;
    // The exclusive lock when it is free at once: 0, or 0x8000004F ("Locked") without waiting.
    virtual result_t TryLock() = 0;
    virtual result_t UnlockShared() = 0;

protected:
    ~IStorageMutex() = default;
};

}  // namespace qel
