#pragma once

// The switch of the events database file, for the application settings' events storage option; the
// event storer implements it. Used only inside the service; any thread may call it.

#include "ozu/rtl/object.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel {

class IEventsStorageSettings : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xB7CAE79C);

    // sOk when the events are now stored in the file at path; sFalse when that is the file in use
    // already; a failure code with the file in use unchanged.
    virtual result_t SetEventsStoragePath(const NativePath& path) = 0;

protected:
    ~IEventsStorageSettings() = default;
};

}  // namespace qel
