#pragma once

// utils::anyptr_t: a borrowed pointer to a described structure together with the structure's type id,
// the form in which settings records are handed to factories. The structure is neither copied nor
// owned; it must outlive the call it is passed to. A plain value, any thread.

#include <cstdint>

#include "ozu/meta/describe.h"

namespace utils {

struct anyptr_t {
    void* object = nullptr;
    std::uint32_t typeId = 0;
    void (*deleter)(void*) = nullptr;  // null: the caller keeps ownership

    // The structure as T when it carries T's id, else null.
    template <class T>
    T* As() const noexcept {
        return typeId == ozu::meta::Described<T>::kId ? static_cast<T*>(object) : nullptr;
    }
};

// Wraps value with its type id and no deleter.
template <class T>
anyptr_t MakeAnyptr(T& value) noexcept {
    return anyptr_t{&value, ozu::meta::Described<T>::kId, nullptr};
}

}  // namespace utils
