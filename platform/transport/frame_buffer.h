#pragma once
// The memory of the frames a connection reads: the buffer of one frame, which grows with the bytes that
// arrive and whose large sizes come from the system directly (so that they go back to it when freed),
// and the accounts that bound what one connection and all connections of one server hold.
//
// A FrameBuffer and a FrameCharge belong to one thread at a time; FrameBudget and FramePool may be used
// from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform::transport {

// From this size on a buffer is mapped from the system rather than taken from the heap.
inline constexpr size_t kSystemBufferSize = 64 << 10;

// Bytes of one frame. The bytes past what was written are undefined; growing keeps the bytes held.
class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(FrameBuffer&& other) noexcept;
    FrameBuffer& operator=(FrameBuffer&& other) noexcept;
    ~FrameBuffer();

    uint8_t* data() noexcept { return m_data; }
    const uint8_t* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }
    size_t capacity() const noexcept { return m_capacity; }

    // Room for capacity bytes; throws std::bad_alloc.
    void Reserve(size_t capacity);
    // REQUIRES: size <= capacity().
    void Resize(size_t size) noexcept { m_size = size; }
    // The bytes [from, from + count) and nothing else; throws std::bad_alloc.
    void Assign(const uint8_t* from, size_t count);

private:
    void Free() noexcept;

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    bool m_mapped = false;
};

// What all connections of one server may hold together beyond their own floors.
class FramePool {
public:
    explicit FramePool(size_t limit) noexcept : m_limit(limit) {}

    bool Take(size_t bytes) noexcept;
    void Give(size_t bytes) noexcept;
    size_t Held() const noexcept;

private:
    const size_t m_limit;
    mutable std::mutex m_mutex;
    size_t m_held = 0;
};

// The frame bytes one connection holds: read and not yet served, queued or decoded. A connection may
// hold up to `limit`; what it holds beyond `floor` it takes from the server's pool, when it has one.
class FrameBudget {
public:
    FrameBudget(size_t limit, size_t floor, std::shared_ptr<FramePool> pool) noexcept
        : m_limit(limit), m_floor(floor), m_pool(std::move(pool)) {}

    // False, and nothing taken, when the bytes would take the connection over its share.
    bool Take(size_t bytes) noexcept;
    void Give(size_t bytes) noexcept;
    size_t Held() const noexcept;

private:
    const size_t m_limit;
    const size_t m_floor;
    const std::shared_ptr<FramePool> m_pool;
    mutable std::mutex m_mutex;
    size_t m_held = 0;
    size_t m_pooled = 0;  // of m_held, the bytes taken from the pool
};

// The part of a budget that one frame holds, given back when the charge goes.
class FrameCharge {
public:
    FrameCharge() = default;
    explicit FrameCharge(std::shared_ptr<FrameBudget> budget) noexcept : m_budget(std::move(budget)) {}
    FrameCharge(FrameCharge&& other) noexcept;
    FrameCharge& operator=(FrameCharge&& other) noexcept;
    ~FrameCharge() { Clear(); }

    // Holds `bytes` more; false (nothing more held) when the budget refuses them.
    bool Grow(size_t bytes) noexcept;
    size_t Bytes() const noexcept { return m_bytes; }
    void Clear() noexcept;

private:
    std::shared_ptr<FrameBudget> m_budget;
    size_t m_bytes = 0;
};

// A frame as read: its bytes, header included, and what it holds of its connection's budget.
struct Frame {
    FrameBuffer bytes;
    FrameCharge charge;

    const uint8_t* data() const noexcept { return bytes.data(); }
    size_t size() const noexcept { return bytes.size(); }
};

}  // namespace platform::transport
