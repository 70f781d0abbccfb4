#pragma once

// Building runs of elements in raw storage so that a throwing element constructor leaves nothing behind.
// Used by the containers and strings; no state, any thread.

#include <cstddef>
#include <memory>
#include <new>

namespace ozu::types::detail {

// Destroys a partly built run [first, current) when it ends while still armed: the builder advances
// current after each element and disarms the guard once the run is complete. Elements are destroyed from
// the last built back to the first, each once.
template <class T>
class RangeDestroyGuard {
public:
    RangeDestroyGuard(T*& first, T*& current) noexcept : m_first(first), m_current(current) {}
    RangeDestroyGuard(const RangeDestroyGuard&) = delete;
    RangeDestroyGuard& operator=(const RangeDestroyGuard&) = delete;
    ~RangeDestroyGuard() {
        if (!m_armed) {
            return;
        }
        for (T* p = m_current; p != m_first;) {
            std::destroy_at(--p);
        }
    }

    void Disarm() noexcept { m_armed = false; }

private:
    T*& m_first;
    T*& m_current;
    bool m_armed = true;
};

// Copy-constructs [first, last) one element after another into raw storage at destination and returns
// the end of the built run. On a throw the elements built so far are destroyed and the exception goes on;
// the storage stays the caller's to free.
template <class InputIt, class T>
T* CopyRange(InputIt first, InputIt last, T* destination) {
    T* start = destination;
    T* current = destination;
    RangeDestroyGuard<T> guard(start, current);
    for (; first != last; ++first, ++current) {
        ::new (static_cast<void*>(current)) T(*first);
    }
    guard.Disarm();
    return current;
}

// Value-initialises count elements (scalars become zero) in raw storage at destination, with the same
// rollback as CopyRange.
template <class T>
T* ValueInitRange(T* destination, std::size_t count) {
    T* start = destination;
    T* current = destination;
    RangeDestroyGuard<T> guard(start, current);
    for (T* last = destination + count; current != last; ++current) {
        ::new (static_cast<void*>(current)) T();
    }
    guard.Disarm();
    return current;
}

}  // namespace ozu::types::detail
