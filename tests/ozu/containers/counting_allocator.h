#pragma once

// A test allocator that records its references and blocks and can be told to run out of memory.
// Lives on the test's stack: Release never destroys it. One thread.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "ozu/containers/allocator.h"

namespace ozu::testing {

class CountingAllocator final : public IAllocator {
public:
    ~CountingAllocator() {
        EXPECT_EQ(m_references, 0u) << "a reference to the allocator was not released";
        EXPECT_TRUE(m_blocks.empty()) << "a block was not given back";
        for (const auto& block : m_blocks) {
            std::free(block.first);
        }
    }

    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; }
    result_t QueryInterface(iid_t, void**) override { return eNoInterface; }

    void* Alloc(std::uint64_t size) override {
        if (m_failuresLeft > 0) {
            --m_failuresLeft;
            return nullptr;
        }
        void* block = std::malloc(size);
        m_blocks[block] = size;
        ++m_allocations;
        return block;
    }
    void* Realloc(void*, std::uint64_t) override { return nullptr; }
    void Free(void* block) override {
        if (block == nullptr) {
            return;
        }
        ASSERT_EQ(m_blocks.erase(block), 1u) << "freed a block this allocator did not give";
        std::free(block);
    }

    // The next count allocations return null.
    void FailNext(int count) { m_failuresLeft = count; }
    bool Owns(const void* block) const { return m_blocks.count(const_cast<void*>(block)) == 1; }
    std::uint64_t BlockSize(const void* block) const { return m_blocks.at(const_cast<void*>(block)); }

    std::uint32_t m_references = 0;
    int m_allocations = 0;
    std::map<void*, std::uint64_t> m_blocks;

private:
    int m_failuresLeft = 0;
};

// After an assignment from a container of `now`: the target holds now's storage and allocator, and
// `before`, its old allocator, has nothing of it left.
template <class Container>
void ExpectTakenOver(const Container& target, const CountingAllocator& now, const CountingAllocator& before) {
    EXPECT_EQ(target.get_allocator().get(), &now);
    EXPECT_TRUE(now.Owns(target.data()));
    EXPECT_EQ(before.m_references, 0u);
    EXPECT_TRUE(before.m_blocks.empty());
}

}  // namespace ozu::testing
