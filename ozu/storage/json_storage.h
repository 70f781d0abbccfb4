#pragma once

// Storage trees written as JSON text: settings shown or saved as JSON are serialized into such a
// tree, and its Flush writes the whole tree into an ozu::IIO (layout in doc/json_storage.md).
// Implementations accept calls from any thread; a tree is used by one caller at a time.

#include <cstdint>

#include "ozu/storage/storage.h"

namespace ozu {

class IJsonStorageFactory : public IObject {
public:
    OZU_DECLARE_IID(0xFA2D0570);

    // The root of a new, empty tree whose Flush replaces what io holds with the tree as JSON text.
    // flags and reserved must be 0.
    virtual result_t CreateStorage(IIO* io, uint32_t flags, void* reserved, IStorage** root) = 0;

protected:
    ~IJsonStorageFactory() = default;
};

}  // namespace ozu
