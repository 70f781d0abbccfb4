/*
 * Keeps a value in raw bytes and tracks its lifetime by hand. Construct and TakeFrom build into
 * storage that must be empty, since neither destroys an earlier value; reset is the step that ends
 * a lifetime. Assignments therefore reset first and build second, and the flag decides whether the
 * destructor has anything to destroy.
 */
#pragma once

// An optional value: storage for one T followed directly by a one-byte engaged flag. Unlike
// std::optional, moving from an engaged optional leaves the source empty. Not synchronised.

#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

namespace ozu {

template <class T>
class optional_t {
public:
    using value_type = T;

    optional_t() noexcept {}
    optional_t(std::nullopt_t) noexcept {}
    optional_t(const T& value) { Construct(value); }
    optional_t(T&& value) { Construct(std::move(value)); }
    template <class... Args>
    explicit optional_t(std::in_place_t, Args&&... args) {
        Construct(std::forward<Args>(args)...);
    }
    // The flag is set only once the copy exists: a copy that throws leaves this optional empty.
    optional_t(const optional_t& other) {
        if (other.m_engaged) {
            Construct(*other.Value());
        }
    }
    optional_t(optional_t&& other) noexcept(std::is_nothrow_move_constructible_v<T>) { TakeFrom(other); }
    ~optional_t() { reset(); }

    optional_t& operator=(const optional_t& other) {
        if (this != &other) {
            // The old value is gone before the copy starts, so a copy that throws leaves this
            // optional empty rather than with its former value.
            reset();
            if (other.m_engaged) {
                Construct(*other.Value());
            }
        }
        return *this;
    }
    optional_t& operator=(optional_t&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
        // Without this test a self-move would destroy the value in reset and then find nothing to
        // take.
        if (this != &other) {
            reset();
            TakeFrom(other);
        }
        return *this;
    }
    optional_t& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    optional_t& operator=(const T& value) {
        emplace(value);
        return *this;
    }
    optional_t& operator=(T&& value) {
        emplace(std::move(value));
        return *this;
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        reset();
        Construct(std::forward<Args>(args)...);
        return *Value();
    }

    void reset() noexcept {
        if (m_engaged) {
            std::destroy_at(Value());
            // Clearing the flag makes a repeated reset, or the destructor after it, do nothing.
            m_engaged = false;
        }
    }

    bool has_value() const noexcept { return m_engaged; }
    explicit operator bool() const noexcept { return m_engaged; }

    // REQUIRES: has_value().
    T& operator*() noexcept { return *Value(); }
    const T& operator*() const noexcept { return *Value(); }
    T* operator->() noexcept { return Value(); }
    const T* operator->() const noexcept { return Value(); }

    T& value() {
        if (!m_engaged) {
            throw std::bad_optional_access();
        }
        return *Value();
    }
    const T& value() const {
        if (!m_engaged) {
            throw std::bad_optional_access();
        }
        return *Value();
    }
    template <class U>
    T value_or(U&& fallback) const {
        // The value is copied out, never moved; the fallback is converted to T only when the
        // optional is empty.
        return m_engaged ? *Value() : static_cast<T>(std::forward<U>(fallback));
    }

    friend bool operator==(const optional_t& a, const optional_t& b) {
        // Two empty optionals are equal, an empty and an engaged one are not, and T's own
        // comparison runs only when both hold a value.
        return a.m_engaged == b.m_engaged && (!a.m_engaged || *a.Value() == *b.Value());
    }
    friend bool operator==(const optional_t& a, std::nullopt_t) noexcept { return !a.m_engaged; }

private:
    template <class... Args>
    void Construct(Args&&... args) {
        ::new (static_cast<void*>(m_storage)) T(std::forward<Args>(args)...);
        m_engaged = true;
    }

    // Moves the value out of other and leaves other empty.
    void TakeFrom(optional_t& other) {
        if (other.m_engaged) {
            ::new (static_cast<void*>(m_storage)) T(std::move(*other.Value()));
            // Reached only after the move succeeded. If T's move constructor throws, other stays
            // engaged and this optional stays empty.
            other.reset();
            m_engaged = true;
        }
    }

    // The storage is declared as bytes, so launder is needed to get a valid pointer to the T built
    // there. Call it for access only while the flag is set.
    T* Value() noexcept { return std::launder(reinterpret_cast<T*>(m_storage)); }
    const T* Value() const noexcept { return std::launder(reinterpret_cast<const T*>(m_storage)); }

    // Holds a live T exactly while m_engaged is set.
    alignas(T) unsigned char m_storage[sizeof(T)];
    bool m_engaged = false;
};

}  // namespace ozu
