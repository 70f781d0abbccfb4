/*
 * Keeps a malloc block whose contents are built and torn down by the description stored beside it.
 * Copies go through the describing constructor into a fresh block; assignment builds a temporary
 * and swaps it in, so a copy that throws leaves the target as it was. A null data pointer means
 * nothing was built, and the destructor relies on that.
 */
#include "ozu/meta/described_object.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace ozu::detail {

DescribedObject::DescribedObject(const SerObjDescriptor& descriptor, const void* source)
    : m_descriptor(descriptor) {
    if (m_descriptor.size == 0) {
        return;
    }
    void* block = std::malloc(m_descriptor.size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    try {
        m_descriptor.CopyInto(block, source);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the block is freed
        // here.
        std::free(block);
        throw;
    }
    m_data = block;
}

DescribedObject::DescribedObject(const DescribedObject& other)
    : DescribedObject(other.m_descriptor, other.m_data) {}

DescribedObject::DescribedObject(DescribedObject&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, kEmptyDescriptor)),
      m_data(std::exchange(other.m_data, nullptr)) {}

DescribedObject& DescribedObject::operator=(const DescribedObject& other) {
    if (this != &other) {
        DescribedObject copy(other);
        swap(copy);
    }
    return *this;
}

DescribedObject& DescribedObject::operator=(DescribedObject&& other) noexcept {
    if (this != &other) {
        DescribedObject moved(std::move(other));
        swap(moved);
    }
    return *this;
}

DescribedObject::~DescribedObject() {
    if (m_data == nullptr) {
        return;
    }
    if (!m_descriptor.IsTriviallyDestructible()) {
        m_descriptor.DestroyObject(m_data);
    }
    std::free(m_data);
}

void DescribedObject::swap(DescribedObject& other) noexcept {
    std::swap(m_descriptor, other.m_descriptor);
    std::swap(m_data, other.m_data);
}

}  // namespace ozu::detail
