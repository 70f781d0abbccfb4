#pragma once
// An allocator on the process heap for tests whose components allocate from several threads; it
// lives in the test's scope. (A test of one thread that must see every block come back uses
// ozu::testing::CountingAllocator.)

#include <cstdint>
#include <cstdlib>

#include "ozu/containers/allocator.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class HeapAllocator final : public StackObject<ozu::IAllocator> {
public:
    void* Alloc(std::uint64_t size) override { return std::malloc(size); }
    void* Realloc(void* block, std::uint64_t size) override { return std::realloc(block, size); }
    void Free(void* block) override { std::free(block); }
};

}  // namespace vorn_test
