#pragma once

// The framework's vector: a growable array whose storage comes from, and goes back to, the allocator it
// carries (malloc and free without one). Copies share the source's allocator. Not synchronised: one
// thread at a time, or under the owner's lock.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "ozu/containers/allocator.h"
#include "ozu/containers/copy_range.h"

namespace ozu::types {

template <class T, class A = abi_v1_allocator>
class vector_t {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using pointer = T*;
    using const_pointer = const T*;
    using iterator = T*;
    using const_iterator = const T*;
    using allocator_type = A;

    // The largest element count whose storage size still fits in 64 bits.
    static constexpr size_type max_size() noexcept {
        return std::numeric_limits<size_type>::max() / sizeof(T);
    }

    vector_t() noexcept = default;
    explicit vector_t(const A& allocator) noexcept : m_allocator(allocator) {}
    // Copies count elements from first; storage for exactly count elements.
    vector_t(const T* first, size_type count, const A& allocator = A()) : m_allocator(allocator) {
        InitCopy(count, [&](T* storage) { return detail::CopyRange(first, first + count, storage); });
    }
    template <std::forward_iterator It>
    vector_t(It first, It last, const A& allocator = A()) : m_allocator(allocator) {
        InitCopy(static_cast<size_type>(std::distance(first, last)),
                 [&](T* storage) { return detail::CopyRange(first, last, storage); });
    }
    vector_t(std::initializer_list<T> values, const A& allocator = A())
        : vector_t(values.begin(), values.size(), allocator) {}
    vector_t(const vector_t& other) : vector_t(other.m_begin, other.size(), other.m_allocator) {}
    // The source keeps its allocator but no storage.
    vector_t(vector_t&& other) noexcept
        : m_begin(std::exchange(other.m_begin, nullptr)),
          m_end(std::exchange(other.m_end, nullptr)),
          m_capacityEnd(std::exchange(other.m_capacityEnd, nullptr)),
          m_allocator(other.m_allocator) {}
    ~vector_t() { FreeStorage(); }

    // The target ends up with the source's allocator; its old contents go back to the old one.
    vector_t& operator=(const vector_t& other) {
        if (this != &other) {
            vector_t copy(other);
            swap(copy);
        }
        return *this;
    }
    vector_t& operator=(vector_t&& other) noexcept {
        if (this != &other) {
            vector_t moved(std::move(other));
            swap(moved);
        }
        return *this;
    }

    void swap(vector_t& other) noexcept {
        std::swap(m_begin, other.m_begin);
        std::swap(m_end, other.m_end);
        std::swap(m_capacityEnd, other.m_capacityEnd);
        m_allocator.swap(other.m_allocator);
    }

    const A& get_allocator() const noexcept { return m_allocator; }

    T* data() noexcept { return m_begin; }
    const T* data() const noexcept { return m_begin; }
    iterator begin() noexcept { return m_begin; }
    iterator end() noexcept { return m_end; }
    const_iterator begin() const noexcept { return m_begin; }
    const_iterator end() const noexcept { return m_end; }
    size_type size() const noexcept { return static_cast<size_type>(m_end - m_begin); }
    size_type capacity() const noexcept { return static_cast<size_type>(m_capacityEnd - m_begin); }
    bool empty() const noexcept { return m_begin == m_end; }
    T& operator[](size_type index) noexcept { return m_begin[index]; }
    const T& operator[](size_type index) const noexcept { return m_begin[index]; }
    T& front() noexcept { return *m_begin; }
    const T& front() const noexcept { return *m_begin; }
    T& back() noexcept { return m_end[-1]; }
    const T& back() const noexcept { return m_end[-1]; }

    // Destroys the elements; storage and allocator stay.
    void clear() noexcept {
        std::destroy(m_begin, m_end);
        m_end = m_begin;
    }

    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }

    // A full vector grows to twice its size (at least 4). The new element is built before the old ones
    // move, so args may refer to an element of this vector.
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (m_end != m_capacityEnd) {
            ::new (static_cast<void*>(m_end)) T(std::forward<Args>(args)...);
            return *m_end++;
        }
        const size_type oldSize = size();
        if (oldSize == max_size()) {
            throw std::length_error("vector::append");
        }
        GrowAndConstruct(std::max<size_type>(Doubled(oldSize), 4), 1,
                         [&](T* slot) { ::new (static_cast<void*>(slot)) T(std::forward<Args>(args)...); });
        return back();
    }

    // Appends copies of [first, last), which may lie in this vector.
    template <std::forward_iterator It>
    void append(It first, It last) {
        const auto count = static_cast<size_type>(std::distance(first, last));
        Append(count, [&](T* slot) { detail::CopyRange(first, last, slot); });
    }
    void append(const T* first, size_type count) {
        Append(count, [&](T* slot) { detail::CopyRange(first, first + count, slot); });
    }
    // Appends count value-initialised elements (zero bytes for scalars).
    void append(size_type count) {
        Append(count, [&](T* slot) { detail::ValueInitRange(slot, count); });
    }

    void resize(size_type count) {
        if (count <= size()) {
            std::destroy(m_begin + count, m_end);
            m_end = m_begin + count;
        } else {
            append(count - size());
        }
    }

    // Storage for at least count elements; does nothing when there is that much already.
    void reserve(size_type count) {
        if (count <= capacity()) {
            return;
        }
        if (count > max_size()) {
            throw std::length_error("vector::append");
        }
        GrowAndConstruct(count, 0, [](T*) {});
    }

    void pop_back() noexcept { std::destroy_at(--m_end); }

    iterator erase(const_iterator first, const_iterator last) {
        T* target = m_begin + (first - m_begin);
        if (first != last) {
            T* newEnd = std::move(target + (last - first), m_end, target);
            std::destroy(newEnd, m_end);
            m_end = newEnd;
        }
        return target;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }

    template <class U>
    iterator insert(const_iterator position, U&& value) {
        const auto index = position - m_begin;
        emplace_back(std::forward<U>(value));
        std::rotate(m_begin + index, m_end - 1, m_end);
        return m_begin + index;
    }

    friend bool operator==(const vector_t& a, const vector_t& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static size_type Doubled(size_type count) noexcept {
        return count > max_size() / 2 ? max_size() : 2 * count;
    }

    // Storage for exactly count elements, filled by copy(storage), which returns the end of the run.
    template <class Copy>
    void InitCopy(size_type count, Copy copy) {
        if (count > max_size()) {
            throw std::length_error("construct");
        }
        if (count == 0) {
            return;
        }
        T* storage = Allocate(count);
        try {
            m_end = copy(storage);
        } catch (...) {
            m_allocator.deallocate(storage);
            throw;
        }
        m_begin = storage;
        m_capacityEnd = storage + count;
    }

    template <class Construct>
    void Append(size_type count, Construct construct) {
        if (static_cast<size_type>(m_capacityEnd - m_end) >= count) {
            construct(m_end);
            m_end += count;
            return;
        }
        const size_type oldSize = size();
        if (count > max_size() - oldSize) {
            throw std::length_error("vector::append");
        }
        const size_type newCapacity = oldSize < count ? oldSize + count : Doubled(oldSize);
        GrowAndConstruct(std::max<size_type>(newCapacity, 4), count, construct);
    }

    // Moves to new storage of newCapacity elements after construct has built `added` elements at the old
    // size's index there. Until all of them exist the old contents stay as they were.
    template <class Construct>
    void GrowAndConstruct(size_type newCapacity, size_type added, Construct construct) {
        const size_type oldSize = size();
        T* storage = Allocate(newCapacity);
        T* firstAdded = storage + oldSize;
        try {
            construct(firstAdded);
        } catch (...) {
            m_allocator.deallocate(storage);
            throw;
        }
        try {
            RelocateTo(storage);
        } catch (...) {
            std::destroy(firstAdded, firstAdded + added);
            m_allocator.deallocate(storage);
            throw;
        }
        if (m_begin != nullptr) {
            m_allocator.deallocate(m_begin);
        }
        m_begin = storage;
        m_end = firstAdded + added;
        m_capacityEnd = storage + newCapacity;
    }

    // Moves the elements into raw storage, destroying each old one after its move. A type whose move may
    // throw is copied whole first, so a throw leaves the old elements untouched.
    void RelocateTo(T* storage) {
        if constexpr (std::is_nothrow_move_constructible_v<T> || !std::is_copy_constructible_v<T>) {
            for (T* from = m_begin; from != m_end; ++from, ++storage) {
                ::new (static_cast<void*>(storage)) T(std::move(*from));
                std::destroy_at(from);
            }
        } else {
            detail::CopyRange(m_begin, m_end, storage);
            std::destroy(m_begin, m_end);
        }
        m_end = m_begin;
    }

    // Checked here, not at class scope, so that T may still be incomplete where a vector_t<T> member is
    // declared (a record holding a vector of records that refer back to it).
    T* Allocate(size_type count) {
        static_assert(alignof(T) <= alignof(std::max_align_t), "storage comes from malloc-aligned blocks");
        void* block = m_allocator.allocate(count * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }

    void FreeStorage() noexcept {
        std::destroy(m_begin, m_end);
        m_end = m_begin;
        if (m_begin != nullptr) {
            m_allocator.deallocate(m_begin);
        }
    }

    T* m_begin = nullptr;
    T* m_end = nullptr;
    T* m_capacityEnd = nullptr;
    A m_allocator;
};

using blob_t = vector_t<std::uint8_t, abi_v1_allocator>;

}  // namespace ozu::types
