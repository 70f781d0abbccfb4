#pragma once

// The allocator interface behind every container, string and structure of the framework, and the handles
// through which they use it. A container carries the allocator its storage came from and gives the
// storage back through it. An ozu::IAllocator must accept calls from any thread; a handle is used by one
// thread at a time, like the container holding it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "ozu/rtl/object.h"

namespace ozu {

class IAllocator : public IObject {
public:
    OZU_DECLARE_IID(0x9CCA5603);

    // A block of at least size bytes, or null when no memory is left.
    virtual void* Alloc(std::uint64_t size) = 0;
    // Resizes a block of this allocator, or returns null and leaves it as it was. Containers do not use it.
    virtual void* Realloc(void* block, std::uint64_t size) = 0;
    // Gives back a block obtained from Alloc or Realloc of this allocator; null is ignored.
    virtual void Free(void* block) = 0;

protected:
    ~IAllocator() = default;
};

// Handle to an optional ozu::IAllocator, holding one reference to it; without one it uses malloc and
// free. Copying the handle shares the allocator.
class abi_v1_allocator {
public:
    abi_v1_allocator() noexcept = default;
    abi_v1_allocator(IAllocator* allocator) noexcept : m_allocator(allocator) {
        if (m_allocator != nullptr) {
            m_allocator->AddRef();
        }
    }
    abi_v1_allocator(const objptr_t<IAllocator>& allocator) noexcept : abi_v1_allocator(allocator.get()) {}
    abi_v1_allocator(const abi_v1_allocator& other) noexcept : abi_v1_allocator(other.m_allocator) {}
    abi_v1_allocator(abi_v1_allocator&& other) noexcept
        : m_allocator(std::exchange(other.m_allocator, nullptr)) {}
    ~abi_v1_allocator() { ReleaseInterface(m_allocator); }

    abi_v1_allocator& operator=(abi_v1_allocator other) noexcept {
        swap(other);
        return *this;
    }
    void swap(abi_v1_allocator& other) noexcept { std::swap(m_allocator, other.m_allocator); }

    // size bytes from the allocator (or malloc); null when no memory is left.
    void* allocate(std::size_t size) const noexcept {
        return m_allocator != nullptr ? m_allocator->Alloc(size) : std::malloc(size);
    }
    void deallocate(void* block) const noexcept {
        if (m_allocator != nullptr) {
            m_allocator->Free(block);
        } else {
            std::free(block);
        }
    }

    IAllocator* get() const noexcept { return m_allocator; }

    // Handles are equal when they free through the same allocator (or both through free).
    friend bool operator==(const abi_v1_allocator& a, const abi_v1_allocator& b) noexcept {
        return a.m_allocator == b.m_allocator;
    }

private:
    IAllocator* m_allocator = nullptr;
};

// The process heap as a memory resource.
struct malloc_free_memory_resource {
    static void* allocate(std::size_t size) noexcept { return std::malloc(size); }
    static void deallocate(void* block) noexcept { std::free(block); }
};

// An allocator that holds nothing and forwards to a static memory resource.
template <class Resource>
struct stateless_allocator {
    // size bytes, or null when no memory is left.
    static void* allocate(std::size_t size) noexcept { return Resource::allocate(size); }
    static void deallocate(void* block) noexcept { Resource::deallocate(block); }

    friend bool operator==(const stateless_allocator&, const stateless_allocator&) noexcept { return true; }
};

// Places framework objects on the process heap.
struct abi_v2_allocator : stateless_allocator<malloc_free_memory_resource> {};

}  // namespace ozu
