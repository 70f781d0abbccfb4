#pragma once

// Memory streams: ozu::IIO objects over bytes the caller owns, read-only over a constant byte range,
// growable over a byte vector or a narrow framework string. A stream keeps only a pointer to its
// storage, which must outlive it; two streams over one storage see each other's writes, each with its
// own position. Not synchronised (only the reference count is atomic): one thread at a time.
// Streams report failures as results and never throw.

#include <atomic>
#include <cstdint>
#include <cstring>

#include "ozu/containers/range.h"
#include "ozu/containers/vector.h"
#include "ozu/exceptions/manage_exception.h"
#include "ozu/object/module_lock.h"
#include "ozu/streams/io.h"
#include "ozu/strings/string.h"

namespace ozu::memory_io {

// The stream keeps a pointer to storage that the caller owns.
struct ExternalStorageTraits {};

template <class Traits>
result_t CreateReadOnlyIo(const types::const_blob_range_t* storage, IIO** out) noexcept;
template <class Traits>
result_t CreateReadWriteIo(types::blob_t* storage, IIO** out) noexcept;
template <class Traits>
result_t CreateReadWriteIo(types::basic_string_t<char>* storage, IIO** out) noexcept;

template <>
result_t CreateReadOnlyIo<ExternalStorageTraits>(const types::const_blob_range_t* storage,
                                                 IIO** out) noexcept;
template <>
result_t CreateReadWriteIo<ExternalStorageTraits>(types::blob_t* storage, IIO** out) noexcept;
template <>
result_t CreateReadWriteIo<ExternalStorageTraits>(types::basic_string_t<char>* storage, IIO** out) noexcept;

namespace detail {

inline const uint8_t* Bytes(const types::const_blob_range_t* storage) noexcept {
    return storage->begin();
}
inline uint8_t* Bytes(types::blob_t* storage) noexcept {
    return storage->data();
}
inline uint8_t* Bytes(types::basic_string_t<char>* storage) noexcept {
    return reinterpret_cast<uint8_t*>(storage->data());
}
template <class S>
uint64_t Size(const S* storage) noexcept {
    return storage->size();
}
// New bytes are zero; a string stays terminated.
inline void Resize(types::blob_t* storage, uint64_t size) {
    storage->resize(size);
}
inline void Resize(types::basic_string_t<char>* storage, uint64_t size) {
    storage->resize(size, '\0');
}

// Reading, seeking and the size over storage S; P is the byte pointer type of S.
template <class S, class P>
class MemoryIOStorageReadOnly : public IIO {
public:
    explicit MemoryIOStorageReadOnly(S storage) noexcept : m_storage(storage) {}

    result_t Read(void* destination, uint32_t count, uint32_t* read) override {
        if (read == nullptr) {
            return eInvalidArgument;
        }
        *read = 0;
        const uint64_t size = Size(m_storage);
        if (m_position >= size) {
            return sOk;
        }
        const uint64_t available = std::min<uint64_t>(size - m_position, UINT32_MAX);
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, available));
        if (n == 0) {
            return sOk;
        }
        std::memmove(destination, Bytes(m_storage) + m_position, n);
        m_position += n;
        *read = n;
        return sOk;
    }

    result_t Write(const void*, uint32_t, uint32_t* written) override {
        if (written != nullptr) {
            *written = 0;
        }
        return eNotSupported;
    }

    result_t Seek(int32_t origin, int64_t offset, uint64_t* position) override {
        uint64_t target = 0;
        if (origin == SeekStart) {
            target = static_cast<uint64_t>(offset);
        } else if (origin == SeekCurrent || origin == SeekEnd) {
            const uint64_t base = origin == SeekCurrent ? m_position : Size(m_storage);
            if (offset > 0) {
                if (__builtin_add_overflow(base, static_cast<uint64_t>(offset), &target)) {
                    return eInvalidArgument;
                }
            } else {
                const uint64_t back = 0 - static_cast<uint64_t>(offset);
                if (back > base) {
                    return eInvalidArgument;
                }
                target = base - back;
            }
        }
        m_position = target;
        if (position != nullptr) {
            *position = target;
        }
        return sOk;
    }

    result_t GetPosition(uint64_t* position) override {
        if (position == nullptr) {
            return eInvalidArgument;
        }
        *position = m_position;
        return sOk;
    }

    result_t GetSize(uint64_t* size) override {
        if (size == nullptr) {
            return eInvalidArgument;
        }
        *size = Size(m_storage);
        return sOk;
    }

    result_t SetSize(uint64_t) override { return eNotSupported; }
    result_t Flush() override { return sOk; }

protected:
    ~MemoryIOStorageReadOnly() = default;

    S m_storage;
    uint64_t m_position = 0;
};

// Writing within the size that SetSize allows.
template <class S>
class MemoryIOStorageWritable : public MemoryIOStorageReadOnly<S, uint8_t*> {
    using Base = MemoryIOStorageReadOnly<S, uint8_t*>;

public:
    using Base::Base;

    result_t Write(const void* source, uint32_t count, uint32_t* written) override {
        if (written == nullptr) {
            return eInvalidArgument;
        }
        *written = 0;
        uint64_t end = 0;
        if (__builtin_add_overflow(this->m_position, uint64_t{count}, &end)) {
            return eInvalidArgument;
        }
        const uint64_t size = Size(this->m_storage);
        if (end > size) {
            result_t r;
            try {
                // Through the interface, so that the storage decides how far it grows.
                r = static_cast<IIO*>(this)->SetSize(end);
            } catch (...) {
                r = ManageException();
            }
            if (r == eNotSupported) {
                if (this->m_position >= size) {
                    return eNotSupported;
                }
                count = static_cast<uint32_t>(size - this->m_position);
            } else if (OZU_FAILED(r)) {
                return r;
            }
        }
        if (count != 0) {
            std::memcpy(Bytes(this->m_storage) + this->m_position, source, count);
        }
        this->m_position += count;
        *written = count;
        return sOk;
    }

protected:
    ~MemoryIOStorageWritable() = default;
};

// SetSize resizes the storage; the position never changes.
template <class S>
class MemoryIOStorageSizeable : public MemoryIOStorageWritable<S> {
public:
    using MemoryIOStorageWritable<S>::MemoryIOStorageWritable;

    result_t SetSize(uint64_t size) override {
        if (size == Size(this->m_storage)) {
            return sOk;
        }
        try {
            Resize(this->m_storage, size);
            return sOk;
        } catch (...) {
            return ManageException();
        }
    }

protected:
    ~MemoryIOStorageSizeable() = default;
};

// The reference-counted stream object; counted as a live object of the module.
template <class Storage>
class MemoryIO final : public Storage, ObjectModuleAutoLockTyped<MemoryIO<Storage>> {
public:
    using Storage::Storage;

    uint32_t AddRef() override { return m_references.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() override {
        const uint32_t left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    result_t QueryInterface(iid_t iid, void** out) override {
        if (out == nullptr) {
            return eInvalidArgument;
        }
        if (iid == IidOf<IObject>() || iid == IidOf<IIO>()) {
            AddRef();
            *out = static_cast<IIO*>(this);
            return sOk;
        }
        *out = nullptr;
        return eNoInterface;
    }

private:
    std::atomic<uint32_t> m_references{1};
};

}  // namespace detail
}  // namespace ozu::memory_io
