#pragma once

// The owning holder of a described structure: the object, the meta information of its type and the
// allocator its memory came from (one reference owned). The object is copied, destroyed and freed
// through the type's SerObjDescriptorHelper and that allocator. No lock: one thread at a time, or
// under the owner's lock.

#include <new>
#include <utility>

#include "ozu/containers/allocator.h"
#include "ozu/meta/meta_info.h"

namespace ozu {

template <class T>
class anydescrptr_holder_t {
public:
    anydescrptr_holder_t() noexcept = default;
    // A copy through the source's allocator; a source without an object gives an empty holder.
    anydescrptr_holder_t(const anydescrptr_holder_t& other) { assign(other); }
    // Takes the source's object, meta information and allocator; the source is left with none.
    anydescrptr_holder_t(anydescrptr_holder_t&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)),
          m_meta(std::exchange(other.m_meta, nullptr)),
          m_allocator(std::exchange(other.m_allocator, nullptr)) {}
    ~anydescrptr_holder_t() {
        reset();
        ReleaseInterface(m_allocator);
    }

    anydescrptr_holder_t& operator=(const anydescrptr_holder_t& other) {
        if (this != &other) {
            assign(other);
        }
        return *this;
    }
    // The previous object is destroyed and freed, its allocator released.
    anydescrptr_holder_t& operator=(anydescrptr_holder_t&& other) noexcept {
        if (this != &other) {
            reset();
            ReleaseInterface(m_allocator);
            m_object = std::exchange(other.m_object, nullptr);
            m_meta = std::exchange(other.m_meta, nullptr);
            m_allocator = std::exchange(other.m_allocator, nullptr);
        }
        return *this;
    }

    // Replaces the object by a copy of the source's, made through `allocator` when the slot holds one
    // (the reference is taken over and the slot emptied), else through the source's allocator. The copy
    // is made before the old object goes, so a throw (std::bad_alloc, or the type's own) leaves this
    // holder as it was. A source without an object empties this holder.
    void assign(const anydescrptr_holder_t& source, IAllocator*& allocator) {
        if (source.m_object == nullptr) {
            reset();
            return;
        }
        IAllocator* using_ = std::exchange(allocator, nullptr);
        if (using_ == nullptr) {
            using_ = source.m_allocator;
            if (using_ == nullptr) {
                throw std::bad_alloc();
            }
            using_->AddRef();
        }
        void* copy = nullptr;
        try {
            copy = source.m_meta->helper->CreateCopy(source.m_object, using_);
        } catch (...) {
            using_->Release();
            throw;
        }
        if (copy == nullptr) {
            using_->Release();
            throw std::bad_alloc();
        }
        reset();
        ReleaseInterface(m_allocator);
        m_object = static_cast<T*>(copy);
        m_meta = source.m_meta;
        m_allocator = using_;
    }
    void assign(const anydescrptr_holder_t& source) {
        IAllocator* none = nullptr;
        assign(source, none);
    }

    // Destroys and frees the object; meta information and allocator stay.
    void reset() noexcept {
        if (m_object != nullptr && m_allocator != nullptr) {
            if (m_meta != nullptr) {
                m_meta->helper->Destroy(m_object);
            }
            m_allocator->Free(m_object);
        }
        m_object = nullptr;
    }

    // Takes over an object built in memory of `allocator` (whose reference is taken over too). Without
    // an allocator the holder only points at the object and never destroys it.
    void attach(T* object, const SerObjMetaInfo* meta, IAllocator* allocator) noexcept {
        reset();
        ReleaseInterface(m_allocator);
        m_object = object;
        m_meta = meta;
        m_allocator = allocator;
    }

    T* get() const noexcept { return m_object; }
    const SerObjMetaInfo* meta() const noexcept { return m_meta; }
    IAllocator* allocator() const noexcept { return m_allocator; }

private:
    T* m_object = nullptr;
    const SerObjMetaInfo* m_meta = nullptr;
    IAllocator* m_allocator = nullptr;
};

// A described structure of any type.
using any_struct_t = anydescrptr_holder_t<void>;

}  // namespace ozu
