#pragma once
// The platform's storage trees (ozu::IStorage) and their factory (ozu::IStorageFactory). A tree lives
// in memory; one created over an ozu::IIO is loaded from it and written back whole by Flush, in the
// format of doc/storage_format.md. Nodes are not synchronized: one thread at a time per tree. The
// factory is stateless and may be called from any thread.

#include "ozu/object/object.h"
#include "ozu/storage/storage.h"

namespace platform {

class StorageFactory : public ozu::object::Ifaces<ozu::IStorageFactory> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // 0x80000046 for a null root name or out pointer; the IO's failure, or 0x8000005C/0x8000005B for
    // content that is not a tree, when loading fails.
    result_t CreateStorage(ozu::IIO* io, uint32_t flags, ozu::cstr8_t rootName,
                           ozu::IStorage** root) override;
};

// A new factory with one reference.
result_t CreateStorageFactory(ozu::IStorageFactory** out);

}  // namespace platform
