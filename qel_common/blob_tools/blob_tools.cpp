/*
 * Turns a structure known by its descriptor into bytes and back, in two formats: the flat form of
 * the binary serializer, and a storage tree laid out in a memory stream. Each conversion fetches
 * the services it needs from the locator, stops at the first failure and returns that step's code,
 * keeping no state between calls. The tree pair opens its root through OpenOrCreateStorage. The
 * two directions of a format have to agree on the serializer mode or the root name, which they
 * take from the constants below.
 */
#include "qel_common/blob_tools/blob_tools.h"

#include "ozu/containers/allocator.h"
#include "ozu/storage/storage_serializer.h"
#include "ozu/streams/binary_serializer.h"
#include "ozu/streams/memory_io.h"
#include "ozu/trace/trace.h"

namespace qel::tools {

namespace {

constexpr uint32_t kSerMode = 0;
// The reader looks for the root under the name the writer gave it, so a new name would not match
// trees written before.
constexpr char kStorageRootName[] = "root";
constexpr uint8_t kOpenReadOnly = 1;

constexpr char kSource[] = "qel_common/blob_tools";

// The expressions that the failed-check lines of the conversions name; administrators' tools look for them
// as they stand.
constexpr char kBinarySerializeCheck[] = "serializer->Serialize(data, alloc, &ptr, len, SerMode)";
// The text is not the exact call, which passes &len and kSerMode; renaming things in the code must
// leave these strings alone, down to the spaces inside the brackets of the ones below.
constexpr char kBinaryDeserializeCheck[] = "serializer->Deserialize(blob, data, len, SerMode)";
constexpr char kReadWriteIoCheck[] =
    "ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>( buffer, io.Ref())";
constexpr char kReadOnlyIoCheck[] =
    "ozu::memory_io::CreateReadOnlyIo<ozu::memory_io::ExternalStorageTraits>( blob, io.Ref())";
constexpr char kTreeSerializeCheck[] = "serializer->Serialize(data, node, 0, 0)";
constexpr char kTreeDeserializeCheck[] =
    "serializer->Deserialize( data, node, ozu::IStorageSerializer2::Flags::Default, nullptr)";

ozu::objptr_t<ozu::ITracer> GetTracer(ozu::IServiceLocator* sl) {
    ozu::objptr_t<ozu::ITracer> tracer;
    // Without a tracer the failures are only not traced.
    ozu::GetInterface(sl, tracer.Ref());
    return tracer;
}

}  // namespace

// A returned failure leaves blob untouched; success replaces its former content rather than adding
// to it.
result_t AnyToBlob(ozu::IServiceLocator* sl, const ozu::anydescrptr_t& data, ozu::types::blob_t& blob) {
    const ozu::objptr_t<ozu::ITracer> tracer = GetTracer(sl);
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    if (const result_t r = OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kSource, __LINE__,
                                                     ozu::GetInterface(sl, serializer.Ref()),
                                                     "Cannot get IBinarySerializer interface");
        OZU_FAILED(r)) {
        return r;
    }
    ozu::objptr_t<ozu::IAllocator> alloc;
    if (const result_t r =
            OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kSource, __LINE__, ozu::GetInterface(sl, alloc.Ref()),
                                      "Cannot get IAllocator interface");
        OZU_FAILED(r)) {
        return r;
    }
    uint8_t* ptr = nullptr;
    uint32_t len = 0;
    // Checked by hand so that the trace line carries the fixed text of kBinarySerializeCheck
    // instead of the expression written here.
    if (const result_t r = serializer->Serialize(data, alloc.get(), &ptr, &len, kSerMode); OZU_FAILED(r)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kSource, __LINE__, kBinarySerializeCheck, r,
                                   "Cannot serialize data");
        return r;
    }
    // The serializer's bytes go back to its allocator also when growing the blob throws.
    struct Bytes {
        // The guard goes before alloc, which is declared earlier, so the allocator is still held
        // when Free runs.
        ozu::IAllocator* allocator;
        uint8_t* bytes;
        ~Bytes() { allocator->Free(bytes); }
    } const serialized{alloc.get(), ptr};
    blob.clear();
    blob.append(serialized.bytes, len);
    return ozu::sOk;
}

// Reads straight into the caller's object, without the type comparison that AnyFromStorageBlob
// makes, so data has to describe the structure that was written.
result_t AnyFromBlob(ozu::IServiceLocator* sl, const ozu::types::const_blob_range_t& blob,
                     const ozu::anydescrptr_t& data) {
    const ozu::objptr_t<ozu::ITracer> tracer = GetTracer(sl);
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    if (const result_t r = OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kSource, __LINE__,
                                                     ozu::GetInterface(sl, serializer.Ref()),
                                                     "Cannot get IBinarySerializer interface");
        OZU_FAILED(r)) {
        return r;
    }
    uint32_t len = 0;
    if (const result_t r = serializer->Deserialize(blob, data, &len, kSerMode); OZU_FAILED(r)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kSource, __LINE__, kBinaryDeserializeCheck, r,
                                   "Cannot deserialize data");
        return r;
    }
    return ozu::sOk;
}

// The tree is built in a local buffer and handed over only at the end, so a failed step leaves
// blob as it was.
result_t AnyToStorageBlob(ozu::IServiceLocator* sl, const ozu::anydescrptr_t& data,
                          ozu::types::blob_t& blob) {
    const ozu::objptr_t<ozu::ITracer> tracer = GetTracer(sl);
    // Declared first so that the stream and the tree over it go before it.
    ozu::types::blob_t buffer;
    ozu::objptr_t<ozu::IIO> io;
    if (const result_t r =
            ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&buffer, io.Ref());
        OZU_FAILED(r)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kSource, __LINE__, kReadWriteIoCheck, r,
                                   "Cannot create io from buffer");
        return r;
    }
    ozu::objptr_t<ozu::IStorage> node;
    if (const result_t r = OpenOrCreateStorage(sl, io.get(), 0, kStorageRootName, node.Ref());
        OZU_FAILED(r)) {
        return r;
    }
    ozu::objptr_t<ozu::IStorageSerializer2> serializer;
    if (const result_t r = OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kSource, __LINE__,
                                                     ozu::GetInterface(sl, serializer.Ref()));
        OZU_FAILED(r)) {
        return r;
    }
    if (const result_t r = serializer->Serialize(data, node.get(), 0, nullptr); OZU_FAILED(r)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kSource, __LINE__, kTreeSerializeCheck, r);
        return r;
    }
    // The tree may still hold unwritten changes, so they are flushed to buffer before its bytes
    // are taken.
    if (const result_t r = OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kSource, __LINE__, node->Flush());
        OZU_FAILED(r)) {
        return r;
    }
    // From here buffer holds the caller's former bytes while io still points at it; nothing may be
    // written through node after the swap.
    blob.swap(buffer);
    return ozu::sOk;
}

// The stream is given the address of the caller's range, so the bytes must stay in place during
// the call; io and node are released by the time it returns.
result_t AnyFromStorageBlob(ozu::IServiceLocator* sl, const ozu::types::const_blob_range_t& blob,
                            const ozu::anydescrptr_t& data) {
    const ozu::objptr_t<ozu::ITracer> tracer = GetTracer(sl);
    ozu::objptr_t<ozu::IIO> io;
    if (const result_t r =
            ozu::memory_io::CreateReadOnlyIo<ozu::memory_io::ExternalStorageTraits>(&blob, io.Ref());
        OZU_FAILED(r)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kSource, __LINE__, kReadOnlyIoCheck, r,
                                   "Cannot create io buffer");
        return r;
    }
    ozu::objptr_t<ozu::IStorage> node;
    if (const result_t r = OpenOrCreateStorage(sl, io.get(), kOpenReadOnly, kStorageRootName, node.Ref());
        OZU_FAILED(r)) {
        return r;
    }
    ozu::objptr_t<ozu::IStorageSerializer2> serializer;
    if (const result_t r = OZU_TRACE_CHECK_RESULT_AT(tracer.get(), kSource, __LINE__,
                                                     ozu::GetInterface(sl, serializer.Ref()));
        OZU_FAILED(r)) {
        return r;
    }
    // The serializer builds the structure the tree names; it is copied into the caller's only when that
    // is the caller's type.
    ozu::any_struct_t built;
    if (const result_t r =
            serializer->Deserialize(built, node.get(), ozu::IStorageSerializer2::Flags::Default, nullptr);
        OZU_FAILED(r)) {
        OZU_TRACE_FAILED_RESULT_AT(tracer.get(), kSource, __LINE__, kTreeDeserializeCheck, r);
        return r;
    }
    if (!OZU_TRACE_CHECK_AT(tracer.get(), kSource, __LINE__, built.meta()->id == data.meta->id,
                            "The tree holds another structure")) {
        return ozu::eInvalidType;
    }
    // Assign gets only two addresses and works by the caller's type, so it must stay behind the id
    // check. Up to here the caller's object is untouched, whichever step failed.
    data.meta->helper->Assign(built.get(), data.object);
    return ozu::sOk;
}

// Opens the root for the tree conversions: flag 0 with the writable stream, kOpenReadOnly with the
// read-only one. A failure is returned without a trace line, and the callers here pass it on the
// same way.
result_t OpenOrCreateStorage(ozu::IServiceLocator* sl, ozu::IIO* io, uint8_t flag,
                             const ozu::types::basic_string_t<char>& rootName, ozu::IStorage** node) {
    if (sl == nullptr) {
        return ozu::eInvalidArgument;
    }
    ozu::objptr_t<ozu::IStorageFactory> factory;
    const result_t result = ozu::GetInterface(sl, factory.Ref());
    return OZU_FAILED(result) ? result : factory->CreateStorage(io, flag, rootName.c_str(), node);
}

}  // namespace qel::tools
