#pragma once

// Small objects that count what the walkers do to them. One thread.

#include <cstdint>

#include "ozu/containers/allocator.h"
#include "ozu/rtl/object.h"
#include "tests/ozu/containers/counting_allocator.h"

namespace ozu::testing {

// An interface object on the test's stack whose references are only counted.
class CountedObject final : public IObject {
public:
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; }
    result_t QueryInterface(iid_t, void**) override { return eNoInterface; }

    std::uint32_t m_references = 1;
};

// Forwards to a counting allocator and, once armed, refuses exactly the n-th allocation after that.
class FailingAllocator final : public IAllocator {
public:
    FailingAllocator(CountingAllocator& inner, int failingCall)
        : m_inner(inner), m_failingCall(failingCall) {}

    void Arm() {
        m_calls = 0;
        m_armed = true;
    }

    std::uint32_t AddRef() override { return m_inner.AddRef(); }
    std::uint32_t Release() override { return m_inner.Release(); }
    result_t QueryInterface(iid_t, void**) override { return eNoInterface; }
    void* Alloc(std::uint64_t size) override {
        if (m_armed && ++m_calls == m_failingCall) {
            return nullptr;
        }
        return m_inner.Alloc(size);
    }
    void* Realloc(void*, std::uint64_t) override { return nullptr; }
    void Free(void* block) override { m_inner.Free(block); }

private:
    CountingAllocator& m_inner;
    int m_failingCall;
    int m_calls = 0;
    bool m_armed = false;
};

// A value that counts its live instances.
struct Tracked {
    static inline int s_live = 0;
    static inline int s_copies = 0;

    Tracked() noexcept { ++s_live; }
    explicit Tracked(int v) noexcept : value(v) { ++s_live; }
    Tracked(const Tracked& other) noexcept : value(other.value) {
        ++s_live;
        ++s_copies;
    }
    Tracked& operator=(const Tracked& other) noexcept {
        value = other.value;
        ++s_copies;
        return *this;
    }
    Tracked& operator=(Tracked&& other) noexcept {
        value = other.value;
        other.value = 0;
        return *this;
    }
    ~Tracked() { --s_live; }

    int value = 0;
};

}  // namespace ozu::testing
