#pragma once

// A non-owning view of a run of elements given by two pointers. The elements must outlive the range.
// A plain value: copy it freely, use it from any thread that may read the elements.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

namespace ozu::types {

template <class P>
class range_t {
    static_assert(std::is_pointer_v<P>, "range_t is a range of pointers");

public:
    using pointer = P;
    using element_type = std::remove_pointer_t<P>;

    constexpr range_t() noexcept = default;
    constexpr range_t(P begin, P end) noexcept : m_begin(begin), m_end(end) {}
    // Any contiguous container whose data() converts to P (vector_t, strings, std::vector, arrays).
    template <class C>
    requires requires(C& c) {
        { std::data(c) } -> std::convertible_to<P>;
        std::size(c);
    }
    constexpr range_t(C& container) noexcept
        : m_begin(std::data(container)), m_end(m_begin + std::size(container)) {}

    constexpr P begin() const noexcept { return m_begin; }
    constexpr P end() const noexcept { return m_end; }
    constexpr P data() const noexcept { return m_begin; }
    constexpr std::size_t size() const noexcept { return static_cast<std::size_t>(m_end - m_begin); }
    constexpr bool empty() const noexcept { return m_begin == m_end; }
    constexpr element_type& operator[](std::size_t index) const noexcept { return m_begin[index]; }

private:
    P m_begin = nullptr;
    P m_end = nullptr;
};

using const_blob_range_t = range_t<const std::uint8_t*>;

}  // namespace ozu::types
