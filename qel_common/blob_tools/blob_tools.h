#pragma once

// A described structure to a byte blob and back, through the platform's binary serializer or as a
// storage tree through its storage serializer, both found in the locator; and storage trees over
// streams. Every interface is held only for the call; any thread may call these at once.

#include <cstdint>

#include "ozu/containers/range.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/storage/storage.h"
#include "ozu/streams/io.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace qel::tools {

// Replaces the blob's bytes with the serialized structure; on failure (traced at the error level) the
// blob keeps its bytes. std::bad_alloc from growing the blob escapes.
result_t AnyToBlob(ozu::IServiceLocator* sl, const ozu::anydescrptr_t& data, ozu::types::blob_t& blob);

// Fills the structure from bytes written by AnyToBlob; on failure it may be partly filled.
result_t AnyFromBlob(ozu::IServiceLocator* sl, const ozu::types::const_blob_range_t& blob,
                     const ozu::anydescrptr_t& data);

// Replaces the blob's bytes (and allocator) with the structure written as a storage tree whose root is
// "root"; on failure (traced at the error level, except the factory's own) the blob keeps its bytes.
result_t AnyToStorageBlob(ozu::IServiceLocator* sl, const ozu::anydescrptr_t& data, ozu::types::blob_t& blob);

// Fills the structure from a tree written by AnyToStorageBlob. 0x8000005D when the tree holds another
// structure; on any failure the structure is left as it was. std::bad_alloc from copying it escapes.
result_t AnyFromStorageBlob(ozu::IServiceLocator* sl, const ozu::types::const_blob_range_t& blob,
                            const ozu::anydescrptr_t& data);

// The root of the storage tree that io holds, opened with flag (1 for a read-only io); of a new, empty
// tree named rootName when io is null (kept in memory) or has no content (written to io by Flush).
// The locator's ozu::IStorageFactory decides; its lookup's or its own failure is returned untraced.
result_t OpenOrCreateStorage(ozu::IServiceLocator* sl, ozu::IIO* io, uint8_t flag,
                             const ozu::types::basic_string_t<char>& rootName, ozu::IStorage** node);

}  // namespace qel::tools
