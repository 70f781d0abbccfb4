/*
 * Keeps received frame bytes on the heap while small and in mapped memory once large, and counts
 * them against two nested limits. A charge takes from its connection's budget, which takes from
 * the shared pool only the part beyond its floor; giving back runs the same way in reverse. The
 * budget calls the pool while holding its own mutex and the pool calls nothing back, so the locks
 * are taken in one order: budget, then pool.
 */
#include "platform/transport/frame_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace platform::transport {

FrameBuffer::FrameBuffer(FrameBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_mapped(std::exchange(other.m_mapped, false)) {}

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& other) noexcept {
    if (this != &other) {
        Free();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

FrameBuffer::~FrameBuffer() {
    Free();
}

void FrameBuffer::Free() noexcept {
    if (m_mapped) {
        ::munmap(m_data, m_capacity);
    } else {
        std::free(m_data);
    }
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_mapped = false;
}

void FrameBuffer::Reserve(size_t capacity) {
    if (capacity <= m_capacity) {
        return;
    }
    // A mapped buffer never gets here: its capacity is at least kSystemBufferSize, so a larger
    // request is too. That keeps realloc away from mapped memory.
    if (capacity < kSystemBufferSize) {
        void* grown = std::realloc(m_data, capacity);
        // The old block is still owned and unchanged when realloc fails, so the buffer keeps its
        // bytes.
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = capacity;
        return;
    }
    // Mapped memory is touched only where bytes are written, and a mapping grows without a copy.
    void* grown = m_mapped
                      ? ::mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                      : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown == MAP_FAILED) {
        throw std::bad_alloc();
    }
    if (!m_mapped) {
        // Only the first step from heap to mapping copies; an empty buffer may have no block to
        // copy from.
        if (m_size != 0) {
            std::memcpy(grown, m_data, m_size);
        }
        std::free(m_data);
        m_mapped = true;
    }
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = capacity;
}

void FrameBuffer::Assign(const uint8_t* from, size_t count) {
    Reserve(count);
    if (count != 0) {
        std::memcpy(m_data, from, count);
    }
    m_size = count;
}

bool FramePool::Take(size_t bytes) noexcept {
    std::lock_guard lock(m_mutex);
    // Compared by subtraction, as m_held + bytes could wrap; m_held never exceeds m_limit, so the
    // difference cannot.
    if (bytes > m_limit - m_held) {
        return false;
    }
    m_held += bytes;
    return true;
}

void FramePool::Give(size_t bytes) noexcept {
    std::lock_guard lock(m_mutex);
    m_held -= std::min(bytes, m_held);
}

size_t FramePool::Held() const noexcept {
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool FrameBudget::Take(size_t bytes) noexcept {
    std::lock_guard lock(m_mutex);
    if (bytes > m_limit - m_held) {
        return false;
    }
    // With a floor of 100 and 80 held, taking 50 makes 130 held, 30 beyond the floor, so 30 come
    // from the pool.
    const size_t held = m_held + bytes;
    const size_t beyondFloor = held > m_floor ? held - m_floor : 0;
    const size_t fromPool = beyondFloor > m_pooled ? beyondFloor - m_pooled : 0;
    // Asked before either count changes, so that a refusal leaves the budget as it was.
    if (fromPool != 0 && m_pool && !m_pool->Take(fromPool)) {
        return false;
    }
    m_pooled += fromPool;
    m_held = held;
    return true;
}

void FrameBudget::Give(size_t bytes) noexcept {
    std::lock_guard lock(m_mutex);
    m_held -= std::min(bytes, m_held);
    const size_t beyondFloor = m_held > m_floor ? m_held - m_floor : 0;
    // The pool is paid back before the floor is freed: at 130 held and 30 pooled, giving 20 leaves
    // 110 held and returns all 20 to the pool.
    if (m_pooled > beyondFloor) {
        if (m_pool) {
            m_pool->Give(m_pooled - beyondFloor);
        }
        m_pooled = beyondFloor;
    }
}

size_t FrameBudget::Held() const noexcept {
    std::lock_guard lock(m_mutex);
    return m_held;
}

FrameCharge::FrameCharge(FrameCharge&& other) noexcept
    : m_budget(std::move(other.m_budget)), m_bytes(std::exchange(other.m_bytes, 0)) {}

FrameCharge& FrameCharge::operator=(FrameCharge&& other) noexcept {
    if (this != &other) {
        // Before m_budget is replaced, since the bytes must go back to the budget they were taken
        // from.
        Clear();
        m_budget = std::move(other.m_budget);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool FrameCharge::Grow(size_t bytes) noexcept {
    // Without a budget the charge only counts and refuses nothing.
    if (m_budget && !m_budget->Take(bytes)) {
        return false;
    }
    m_bytes += bytes;
    return true;
}

void FrameCharge::Clear() noexcept {
    if (m_budget && m_bytes != 0) {
        m_budget->Give(m_bytes);
    }
    m_bytes = 0;
}

}  // namespace platform::transport
