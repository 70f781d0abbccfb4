#pragma once

// The framework's string of 8-, 16- or 32-bit code units: always zero-terminated, short texts in an inline
// buffer, longer ones in a heap buffer from the allocator the string carries (malloc and free without
// one). Strings cross component interfaces and are freed by whoever holds them last, through that
// allocator. No internal locking: one thread at a time; the allocator must accept calls from any thread.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ozu/containers/allocator.h"

namespace ozu::types {

template <class CharT>
struct char_traits : std::char_traits<CharT> {};

namespace detail {

// Takes over a string's old heap buffer during an operation instead of freeing it at once, so that a
// source that points into that buffer stays readable until the operation is done. Frees what it holds
// when it ends or when it is handed another buffer.
class DeferredDeallocation {
public:
    DeferredDeallocation() noexcept = default;
    DeferredDeallocation(const DeferredDeallocation&) = delete;
    DeferredDeallocation& operator=(const DeferredDeallocation&) = delete;
    ~DeferredDeallocation() { Free(); }

    // count: the buffer's size in code units, terminator included.
    void Keep(void* buffer, const abi_v1_allocator* allocator, std::uint64_t count) noexcept {
        Free();
        m_buffer = buffer;
        m_allocator = allocator;
        m_count = count;
    }

private:
    void Free() noexcept {
        if (m_buffer != nullptr && m_allocator != nullptr) {
            m_allocator->deallocate(m_buffer);
        }
        m_buffer = nullptr;
        m_count = 0;
    }

    void* m_buffer = nullptr;
    const abi_v1_allocator* m_allocator = nullptr;
    std::uint64_t m_count = 0;
};

}  // namespace detail

template <class CharT, class Traits = char_traits<CharT>, class A = abi_v1_allocator>
class basic_string_t {
    static_assert(std::is_same_v<A, abi_v1_allocator>, "strings free through an ozu::IAllocator handle");

public:
    using value_type = CharT;
    using traits_type = Traits;
    using allocator_type = A;
    using size_type = std::size_t;
    using iterator = CharT*;
    using const_iterator = const CharT*;
    using view_type = std::basic_string_view<CharT>;

    static constexpr size_type npos = static_cast<size_type>(-1);
    static constexpr size_type kInlineCapacity = 16 / sizeof(CharT) - 1;
    // The largest size whose buffer, size + 1 units, still fits in 64 bits.
    static constexpr size_type max_size() noexcept {
        return std::numeric_limits<size_type>::max() / sizeof(CharT) - 1;
    }

    basic_string_t() noexcept { SetEmpty(); }
    explicit basic_string_t(const A& allocator) noexcept : m_allocator(allocator) { SetEmpty(); }
    // REQUIRES: text is not null.
    basic_string_t(const CharT* text, const A& allocator = A()) : m_allocator(allocator) {
        SetEmpty();
        append(text, Traits::length(text));
    }
    // count units from text; a heap buffer of exactly count units when they do not fit inline.
    basic_string_t(const CharT* text, size_type count, const A& allocator = A()) : m_allocator(allocator) {
        SetEmpty();
        InitLength(count, "ozu::basic_string_t constructor");
        Traits::copy(m_data, text, count);
    }
    explicit basic_string_t(view_type text, const A& allocator = A())
        : basic_string_t(text.data(), text.size(), allocator) {}
    // count copies of unit, in exactly count units when they do not fit inline.
    basic_string_t(size_type count, CharT unit, const A& allocator = A()) : m_allocator(allocator) {
        SetEmpty();
        InitLength(count, "ozu::basic_string_t fill constructor");
        Traits::assign(m_data, count, unit);
    }
    // The units of [first, last); a range whose end lies before its start is refused like an
    // oversized fill.
    template <class It>
    requires(std::is_same_v<It, const CharT*> || std::is_same_v<It, CharT*>)
        basic_string_t(It first, It last, const A& allocator = A())
        : m_allocator(allocator) {
        SetEmpty();
        if (last < first) {
            throw std::length_error("ozu::basic_string_t fill constructor");
        }
        const auto count = static_cast<size_type>(last - first);
        InitLength(count, "ozu::basic_string_t fill constructor");
        Traits::copy(m_data, first, count);
    }
    // Shares the other string's allocator.
    basic_string_t(const basic_string_t& other) : basic_string_t(other, other.m_allocator) {}
    // A copy that frees through allocator instead (A() for malloc and free).
    basic_string_t(const basic_string_t& other, const A& allocator) : m_allocator(allocator) {
        SetEmpty();
        append(other.m_data, other.m_size);
    }
    // Takes the other's heap buffer or copies its inline text; the other is left empty with its allocator.
    basic_string_t(basic_string_t&& other) noexcept : m_allocator(other.m_allocator) { TakeContent(other); }
    ~basic_string_t() { FreeBuffer(); }

    // With another allocator the target ends up with the source's allocator.
    basic_string_t& operator=(const basic_string_t& other) {
        if (this == &other) {
            return *this;
        }
        if (m_allocator == other.m_allocator) {
            return assign(other.m_data, other.m_size);
        }
        basic_string_t copy(other);
        swap(copy);
        return *this;
    }
    basic_string_t& operator=(basic_string_t&& other) noexcept {
        if (this != &other) {
            FreeBuffer();
            m_allocator = other.m_allocator;
            TakeContent(other);
        }
        return *this;
    }
    basic_string_t& operator=(const CharT* text) { return assign(text, Traits::length(text)); }

    void swap(basic_string_t& other) noexcept {
        basic_string_t held(std::move(other));
        other = std::move(*this);
        *this = std::move(held);
    }

    const A& get_allocator() const noexcept { return m_allocator; }
    const CharT* c_str() const noexcept { return m_data; }
    const CharT* data() const noexcept { return m_data; }
    CharT* data() noexcept { return m_data; }
    size_type size() const noexcept { return m_size; }
    size_type length() const noexcept { return m_size; }
    size_type capacity() const noexcept { return m_capacity; }
    bool empty() const noexcept { return m_size == 0; }
    iterator begin() noexcept { return m_data; }
    iterator end() noexcept { return m_data + m_size; }
    const_iterator begin() const noexcept { return m_data; }
    const_iterator end() const noexcept { return m_data + m_size; }
    CharT& operator[](size_type index) noexcept { return m_data[index]; }
    const CharT& operator[](size_type index) const noexcept { return m_data[index]; }
    view_type view() const noexcept { return view_type(m_data, m_size); }
    operator view_type() const noexcept { return view(); }

    // Keeps the buffer.
    void clear() noexcept { SetSize(0); }

    // The content becomes the count units at text. REQUIRES: text does not point into this string.
    basic_string_t& assign(const CharT* text, size_type count) {
        if (count <= m_size) {
            Traits::move(m_data, text, count);
        } else if (count <= m_capacity) {
            Traits::copy(m_data, text, count);
        } else {
            if (count - m_size > max_size() - m_size) {
                throw std::length_error("ozu::basic_string_t::resize_extra_at");
            }
            const size_type capacity = std::max(Doubled(m_capacity), count);
            CharT* buffer = AllocateUnits(capacity);
            FreeBuffer();
            m_data = buffer;
            m_capacity = capacity;
            Traits::copy(m_data, text, count);
        }
        SetSize(count);
        return *this;
    }

    basic_string_t& append(const CharT* text, size_type count) {
        if (count == 0) {
            return *this;
        }
        // The old buffer outlives the copy, so appending a part of this string is safe.
        detail::DeferredDeallocation keeper;
        reserve_extra(&keeper, count);
        Traits::copy(m_data + m_size, text, count);
        SetSize(m_size + count);
        return *this;
    }
    // Appends count copies of unit and returns count; a unit that does not fit the code unit appends
    // nothing and returns 0.
    size_type append(size_type count, std::uint32_t unit) {
        if (unit > std::numeric_limits<std::make_unsigned_t<CharT>>::max()) {
            return 0;
        }
        reserve_extra(nullptr, count);
        Traits::assign(m_data + m_size, count, static_cast<CharT>(unit));
        SetSize(m_size + count);
        return count;
    }
    basic_string_t& operator+=(const basic_string_t& other) { return append(other.m_data, other.m_size); }
    basic_string_t& operator+=(const CharT* text) { return append(text, Traits::length(text)); }
    basic_string_t& operator+=(view_type text) { return append(text.data(), text.size()); }
    basic_string_t& operator+=(CharT unit) {
        push_back(unit);
        return *this;
    }
    void push_back(CharT unit) {
        reserve_extra(nullptr, 1);
        m_data[m_size] = unit;
        SetSize(m_size + 1);
    }

    // Inserts count units before position; text may point into this string.
    // REQUIRES: position <= size().
    basic_string_t& insert(size_type position, const CharT* text, size_type count) {
        if (count == 0) {
            return *this;
        }
        detail::DeferredDeallocation keeper;
        if (Overlaps(text, count)) {
            const basic_string_t copy(text, count, m_allocator);
            resize_extra_at(&keeper, count, position, 0);
            Traits::copy(m_data + position, copy.m_data, count);
        } else {
            resize_extra_at(&keeper, count, position, 0);
            Traits::copy(m_data + position, text, count);
        }
        return *this;
    }
    basic_string_t& insert(size_type position, const CharT* text) {
        return insert(position, text, Traits::length(text));
    }

    // Truncates to count, or extends with copies of unit.
    void resize(size_type count, CharT unit) {
        if (count > m_size) {
            reserve_extra(nullptr, count - m_size);
            Traits::assign(m_data + m_size, count - m_size, unit);
        }
        SetSize(count);
    }

    // Makes room for count more units: capacity becomes max(2 x capacity, size + count). The old heap
    // buffer goes to keeper when one is given, else it is freed.
    void reserve_extra(detail::DeferredDeallocation* keeper, size_type count) {
        if (m_capacity - m_size >= count) {
            return;
        }
        if (count > max_size() - m_size) {
            throw std::length_error("ozu::basic_string_t::reserve_extra()");
        }
        const size_type capacity = std::max(Doubled(m_capacity), m_size + count);
        CharT* buffer = AllocateUnits(capacity);
        Traits::copy(buffer, m_data, m_size + 1);
        ReplaceBuffer(keeper, buffer, capacity);
    }

    // Grows the size by extra units by opening a gap at position: the units before position stay, the
    // units from position + skip on move up by extra, and [position, position + skip + extra) is left for
    // the caller to overwrite. REQUIRES: position + skip <= size().
    void resize_extra_at(detail::DeferredDeallocation* keeper, size_type extra, size_type position,
                         size_type skip) {
        const size_type tail = position + skip;
        if (m_capacity - m_size >= extra) {
            Traits::move(m_data + tail + extra, m_data + tail, m_size - tail);
            SetSize(m_size + extra);
            return;
        }
        if (extra > max_size() - m_size) {
            throw std::length_error("ozu::basic_string_t::resize_extra_at");
        }
        const size_type capacity = std::max(Doubled(m_capacity), m_size + extra);
        CharT* buffer = AllocateUnits(capacity);
        Traits::copy(buffer, m_data, position);
        Traits::copy(buffer + tail + extra, m_data + tail, m_size - tail);
        const size_type size = m_size + extra;
        ReplaceBuffer(keeper, buffer, capacity);
        SetSize(size);
    }

    // -1, 0 or 1, comparing code units as unsigned values; a prefix is smaller.
    int compare(view_type other) const noexcept {
        const int order = view().compare(other);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    int compare(const CharT* text) const noexcept { return compare(view_type(text)); }
    int compare(const basic_string_t& other) const noexcept { return compare(other.view()); }

    size_type find(view_type text, size_type position = 0) const noexcept {
        return view().find(text, position);
    }
    size_type find(CharT unit, size_type position = 0) const noexcept { return view().find(unit, position); }
    // At most count units from position, with this string's allocator. REQUIRES: position <= size().
    basic_string_t substr(size_type position, size_type count = npos) const {
        return basic_string_t(m_data + position, std::min(count, m_size - position), m_allocator);
    }

    friend bool operator==(const basic_string_t& a, const basic_string_t& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const basic_string_t& a, const CharT* b) noexcept {
        return a.view() == view_type(b);
    }
    friend bool operator==(const basic_string_t& a, view_type b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const basic_string_t& a, const basic_string_t& b) noexcept {
        return a.compare(b) <=> 0;
    }

private:
    static size_type Doubled(size_type capacity) noexcept {
        return capacity > max_size() / 2 ? max_size() : 2 * capacity;
    }

    bool IsHeap() const noexcept { return m_capacity != 0 && m_data != m_inline; }

    bool Overlaps(const CharT* text, size_type count) const noexcept {
        const std::less<const CharT*> before;
        return before(text, m_data + m_size) && before(m_data, text + count);
    }

    void SetSize(size_type size) noexcept {
        m_size = size;
        m_data[size] = CharT();
    }

    void SetEmpty() noexcept {
        std::fill(std::begin(m_inline), std::end(m_inline), CharT());
        m_data = m_inline;
        m_size = 0;
        m_capacity = kInlineCapacity;
    }

    // A heap buffer for capacity units and the terminator.
    CharT* AllocateUnits(size_type capacity) {
        void* block = m_allocator.allocate((capacity + 1) * sizeof(CharT));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<CharT*>(block);
    }

    void FreeBuffer() noexcept {
        if (IsHeap()) {
            m_allocator.deallocate(m_data);
        }
    }

    void ReplaceBuffer(detail::DeferredDeallocation* keeper, CharT* buffer, size_type capacity) noexcept {
        if (IsHeap() && keeper != nullptr) {
            keeper->Keep(m_data, &m_allocator, m_capacity + 1);
        } else {
            FreeBuffer();
        }
        m_data = buffer;
        m_capacity = capacity;
    }

    // On an empty string: size count, in exactly count units when they do not fit inline; the caller
    // writes the units.
    void InitLength(size_type count, const char* lengthError) {
        if (count > max_size()) {
            throw std::length_error(lengthError);
        }
        if (count > kInlineCapacity) {
            m_data = AllocateUnits(count);
            m_capacity = count;
        }
        SetSize(count);
    }

    // Leaves other as the empty string with its allocator.
    void TakeContent(basic_string_t& other) noexcept {
        if (other.IsHeap()) {
            m_data = other.m_data;
            m_capacity = other.m_capacity;
        } else {
            Traits::copy(m_inline, other.m_data, other.m_size + 1);
            m_data = m_inline;
            m_capacity = kInlineCapacity;
        }
        m_size = other.m_size;
        other.SetEmpty();
    }

    CharT* m_data;
    size_type m_size;
    size_type m_capacity;
    A m_allocator;
    CharT m_inline[16 / sizeof(CharT)];
};

// Prepends text to a string taken by move: checks the combined length before anything changes.
template <class CharT, class Traits, class A>
basic_string_t<CharT, Traits, A> operator+(const CharT* text, basic_string_t<CharT, Traits, A>&& string) {
    const std::size_t count = Traits::length(text);
    if (count > string.max_size() - string.size()) {
        throw std::length_error("ozu::basic_string_t::insert");
    }
    string.insert(0, text, count);
    return std::move(string);
}

template <class CharT, class Traits, class A>
basic_string_t<CharT, Traits, A> operator+(const basic_string_t<CharT, Traits, A>& left,
                                           std::basic_string_view<CharT> right) {
    basic_string_t<CharT, Traits, A> result(left);
    result += right;
    return result;
}

template <class Traits, class A>
std::ostream& operator<<(std::ostream& stream, const basic_string_t<char, Traits, A>& string) {
    return stream << string.view();
}

using string8_t = basic_string_t<char>;
using string16_t = basic_string_t<char16_t>;
using string32_t = basic_string_t<char32_t>;
// A zero-terminated UTF-16 text that the callee reads and does not keep.
using cstr16_t = const char16_t*;

extern template class basic_string_t<char>;
extern template class basic_string_t<char16_t>;
extern template class basic_string_t<char32_t>;

}  // namespace ozu::types

template <class CharT, class Traits, class A>
struct std::hash<ozu::types::basic_string_t<CharT, Traits, A>> {
    std::size_t operator()(const ozu::types::basic_string_t<CharT, Traits, A>& string) const noexcept {
        return std::hash<std::basic_string_view<CharT>>{}(string.view());
    }
};
