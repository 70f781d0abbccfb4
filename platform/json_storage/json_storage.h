#pragma once
// The platform's JSON storage (ozu::IJsonStorageFactory): storage trees in memory that Flush writes
// whole into their ozu::IIO as JSON text, in the layout of doc/json_storage.md. Nodes are not
// synchronized: one thread at a time per tree. The factory is stateless and may be called from any
// thread.

#include "ozu/object/object.h"
#include "ozu/storage/json_storage.h"

namespace platform {

class JsonStorageFactory : public ozu::object::Ifaces<ozu::IJsonStorageFactory> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // 0x80000046 for a null IO or out pointer, or flags or reserved other than 0.
    result_t CreateStorage(ozu::IIO* io, uint32_t flags, void* reserved, ozu::IStorage** root) override;
};

// A new factory with one reference.
result_t CreateJsonStorageFactory(ozu::IJsonStorageFactory** out);

}  // namespace platform
