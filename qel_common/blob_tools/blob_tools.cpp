#include "qel_common/blob_tools/blob_tools.h"

#include "ozu/containers/allocator.h"
#include "ozu/streams/binary_serializer.h"
#include "ozu/trace/trace.h"

namespace qel::tools {

namespace {

constexpr uint32_t kSerMode = 0;

// The failed-check line of a failed step, at the error level.
#define TRACE_FAILED_STEP(tracer, expression, result, ...)                                 \
    OZU_TRACE((tracer), ::ozu::eTraceError,                                                \
              (::ozu::detail::CheckLocation{"qel_common/blob_tools", __LINE__, expression, \
                                            ::ozu::detail::kResultCheck})                  \
                  << "result = " << ::ozu::detail::ResultFormatter{(result)} << __VA_ARGS__)

ozu::objptr_t<ozu::ITracer> GetTracer(ozu::IServiceLocator* sl) {
    ozu::objptr_t<ozu::ITracer> tracer;
    // Without a tracer the failures are only not traced.
    ozu::GetInterface(sl, tracer.Ref());
    return tracer;
}

}  // namespace

result_t AnyToBlob(ozu::IServiceLocator* sl, const ozu::anydescrptr_t& data, ozu::types::blob_t& blob) {
    const ozu::objptr_t<ozu::ITracer> tracer = GetTracer(sl);
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    if (const result_t r = ozu::GetInterface(sl, serializer.Ref()); OZU_FAILED(r)) {
        TRACE_FAILED_STEP(tracer.get(), "ozu::GetInterface(sl, serializer.Ref())", r,
                          "Cannot get IBinarySerializer interface");
        return r;
    }
    ozu::objptr_t<ozu::IAllocator> alloc;
    if (const result_t r = ozu::GetInterface(sl, alloc.Ref()); OZU_FAILED(r)) {
        TRACE_FAILED_STEP(tracer.get(), "ozu::GetInterface(sl, alloc.Ref())", r,
                          "Cannot get IAllocator interface");
        return r;
    }
    uint8_t* ptr = nullptr;
    uint32_t len = 0;
    if (const result_t r = serializer->Serialize(data, alloc.get(), &ptr, &len, kSerMode); OZU_FAILED(r)) {
        TRACE_FAILED_STEP(tracer.get(), "serializer->Serialize(data, alloc, &ptr, len, SerMode)", r,
                          "Cannot serialize data");
        return r;
    }
    // The serializer's bytes go back to its allocator also when growing the blob throws.
    struct Bytes {
        ozu::IAllocator* allocator;
        uint8_t* bytes;
        ~Bytes() { allocator->Free(bytes); }
    } const serialized{alloc.get(), ptr};
    blob.clear();
    blob.append(serialized.bytes, len);
    return ozu::sOk;
}

result_t AnyFromBlob(ozu::IServiceLocator* sl, const ozu::types::const_blob_range_t& blob,
                     const ozu::anydescrptr_t& data) {
    const ozu::objptr_t<ozu::ITracer> tracer = GetTracer(sl);
    ozu::objptr_t<ozu::IBinarySerializer> serializer;
    if (const result_t r = ozu::GetInterface(sl, serializer.Ref()); OZU_FAILED(r)) {
        TRACE_FAILED_STEP(tracer.get(), "ozu::GetInterface(sl, serializer.Ref())", r,
                          "Cannot get IBinarySerializer interface");
        return r;
    }
    uint32_t len = 0;
    if (const result_t r = serializer->Deserialize(blob, data, &len, kSerMode); OZU_FAILED(r)) {
        TRACE_FAILED_STEP(tracer.get(), "serializer->Deserialize(blob, data, len, SerMode)", r,
                          "Cannot deserialize data");
        return r;
    }
    return ozu::sOk;
}

}  // namespace qel::tools
