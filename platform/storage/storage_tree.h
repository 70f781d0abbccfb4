#pragma once
// The platform's storage trees (ozu::IStorage) and their factory (ozu::IStorageFactory). A tree lives
// in memory; one created over an ozu::IIO is loaded from it and written back whole by Flush, in the
// format of doc/storage_format.md or, for an encoded tree, in its encoder's. Nodes are not
// synchronized: one thread at a time per tree. The factory is stateless and may be called from any
// thread.

#include <string>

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

// Makes of a whole tree, given by its root, the bytes its IO is to hold. A failure is Flush's result
// and leaves the IO as it was.
using TreeEncoder = result_t (*)(ozu::IStorage& root, std::string& bytes);

// The root, named rootName, of a new empty tree in memory whose Flush replaces what io holds with the
// bytes that encode makes of the tree. 0x80000046 for a null argument.
result_t CreateEncodedStorage(ozu::IIO* io, ozu::cstr8_t rootName, TreeEncoder encode, ozu::IStorage** root);

}  // namespace platform
