#pragma once

// A described structure to a byte blob and back, through the platform's binary serializer found in
// the locator. Every interface is held only for the call; any thread may call these at once.

#include "ozu/containers/range.h"
#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace qel::tools {

// Replaces the blob's bytes with the serialized structure; on failure (traced at the error level) the
// blob keeps its bytes. std::bad_alloc from growing the blob escapes.
result_t AnyToBlob(ozu::IServiceLocator* sl, const ozu::anydescrptr_t& data, ozu::types::blob_t& blob);

// Fills the structure from bytes written by AnyToBlob; on failure it may be partly filled.
result_t AnyFromBlob(ozu::IServiceLocator* sl, const ozu::types::const_blob_range_t& blob,
                     const ozu::anydescrptr_t& data);

}  // namespace qel::tools
