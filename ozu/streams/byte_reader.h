#pragma once

// Reads bytes from a bounded range that came from outside (a frame, a serialized blob): every read
// checks what is left first, so no length taken from the bytes can move it past the end. A plain
// value; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ozu {

class ByteReader {
public:
    ByteReader(const uint8_t* begin, const uint8_t* end) noexcept : m_at(begin), m_end(end) {}

    size_t Left() const noexcept { return static_cast<size_t>(m_end - m_at); }

    // Copies count bytes to out; false, with nothing taken, when fewer are left.
    bool Take(void* out, size_t count) noexcept {
        if (count > Left()) {
            return false;
        }
        if (count != 0) {
            std::memcpy(out, m_at, count);
        }
        m_at += count;
        return true;
    }
    template <class T>
    bool TakeValue(T& value) noexcept {
        return Take(&value, sizeof(value));
    }
    // A 32-bit count of items of at least minimumBytes encoded bytes each (1 when an item can be
    // empty), which the bytes left must be able to hold.
    bool TakeCount(uint32_t& count, size_t minimumBytes) noexcept {
        return TakeValue(count) && count <= Left() / (minimumBytes == 0 ? 1 : minimumBytes);
    }
    // Borrows count bytes in place; null when fewer are left.
    const uint8_t* Skip(size_t count) noexcept {
        if (count > Left()) {
            return nullptr;
        }
        const uint8_t* at = m_at;
        m_at += count;
        return at;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

}  // namespace ozu
