/*
 * The public factories only choose a storage policy for their container, while the shared Create
 * checks the pointers, builds the stream and turns exceptions into results.
 */
#include "ozu/streams/memory_io.h"

namespace ozu::memory_io {

namespace {

template <class Storage, class S>
result_t Create(S storage, IIO** out) noexcept {
    if (storage == nullptr || out == nullptr) {
        return eInvalidArgument;
    }
    // The object starts with one reference, which passes to the caller; if construction throws,
    // *out is not written.
    try {
        *out = new detail::MemoryIO<Storage>(storage);
        return sOk;
    } catch (...) {
        return ManageException();
    }
}

}  // namespace

template <>
result_t CreateReadOnlyIo<ExternalStorageTraits>(const types::const_blob_range_t* storage,
                                                 IIO** out) noexcept {
    // The stream keeps the address of the range object itself, so that object must outlive it, not
    // just the bytes.
    return Create<detail::MemoryIOStorageReadOnly<const types::const_blob_range_t*, const uint8_t*>>(storage,
                                                                                                     out);
}

template <>
result_t CreateReadWriteIo<ExternalStorageTraits>(types::blob_t* storage, IIO** out) noexcept {
    return Create<detail::MemoryIOStorageSizeable<types::blob_t*>>(storage, out);
}

template <>
result_t CreateReadWriteIo<ExternalStorageTraits>(types::basic_string_t<char>* storage, IIO** out) noexcept {
    return Create<detail::MemoryIOStorageSizeable<types::basic_string_t<char>*>>(storage, out);
}

}  // namespace ozu::memory_io
