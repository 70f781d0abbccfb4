/*
 * Checks the memory side of frames: a buffer that grows without losing its contents, a budget that
 * limits one connection and draws on a shared pool beyond a fixed floor, and a charge that returns
 * its bytes to the budget when destroyed.
 */
#include "platform/transport/frame_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace platform::transport {
namespace {

TEST(FrameBuffer, GrowsKeepingItsBytesFromTheHeapToAMapping) {
    FrameBuffer buffer;
    const uint8_t header[] = {1, 2, 3, 4};
    buffer.Assign(header, sizeof header);
    for (const size_t capacity : {size_t{16} << 10, kSystemBufferSize, size_t{4} << 20}) {
        buffer.Reserve(capacity);
        // The buffer may round a request up, so only a lower bound is checked, while the size must
        // stay at the four header bytes.
        ASSERT_GE(buffer.capacity(), capacity);
        ASSERT_EQ(buffer.size(), sizeof header);
        EXPECT_EQ(std::memcmp(buffer.data(), header, sizeof header), 0) << capacity;
    }
    // Writes to all the spare room up to the capacity, which shows that the reserved memory is
    // really usable; the last byte is read back after the move.
    std::memset(buffer.data() + buffer.size(), 0x5A, buffer.capacity() - buffer.size());
    buffer.Resize(buffer.capacity());
    FrameBuffer moved = std::move(buffer);
    EXPECT_EQ(buffer.capacity(), 0u);
    EXPECT_EQ(moved.data()[moved.size() - 1], 0x5A);
}

TEST(FrameBudget, AConnectionTakesFromThePoolOnlyBeyondItsFloor) {
    const auto pool = std::make_shared<FramePool>(100);
    FrameBudget first(80, 10, pool);
    FrameBudget second(80, 10, pool);
    // The steps build on each other, so their order matters. Giving 75 takes the first budget from
    // 80 to 5, below its floor of 10, so all 70 pooled bytes return and the pool falls from 100 to
    // 30.
    const struct {
        FrameBudget* budget;
        bool take;  // Take, else Give
        size_t bytes;
        bool granted;
        size_t poolHeld;
    } steps[] = {
        {&first, true, 10, true, 0},     // within the floor
        {&first, true, 70, true, 70},    // up to the connection's limit
        {&first, true, 1, false, 70},    // over the connection's limit
        {&second, true, 40, true, 100},  // its 10 of floor, 30 from the pool
        {&second, true, 1, false, 100},  // the pool is spent
        {&second, true, 0, true, 100},
        {&first, false, 75, true, 30},  // back to 5, within the floor: its pooled bytes go back
        {&second, true, 30, true, 60},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(::testing::Message() << (step.take ? "take " : "give ") << step.bytes);
        if (step.take) {
            EXPECT_EQ(step.budget->Take(step.bytes), step.granted);
        } else {
            step.budget->Give(step.bytes);
        }
        EXPECT_EQ(pool->Held(), step.poolHeld);
    }
    EXPECT_EQ(first.Held(), 5u);
    // 40 + 30, since the refused byte was not counted; 10 are floor and 60 come from the pool.
    EXPECT_EQ(second.Held(), 70u);
}

TEST(FrameCharge, GivesBackWhatItHeldWhenItGoes) {
    // Without a pool only the limit of 64 counts: 40 fits, and 30 more would make 70.
    const auto budget = std::make_shared<FrameBudget>(64, 0, nullptr);
    {
        std::vector<FrameCharge> charges;
        charges.emplace_back(budget);
        ASSERT_TRUE(charges.back().Grow(40));
        EXPECT_FALSE(charges.back().Grow(30)) << "over the budget";
        // The move hands the 40 bytes over and leaves the source with none, so they are given back
        // once when both charges are destroyed.
        charges.emplace_back(std::move(charges.back()));
        EXPECT_EQ(charges.front().Bytes(), 0u);
        EXPECT_EQ(charges.back().Bytes(), 40u);
        EXPECT_EQ(budget->Held(), 40u);
    }
    EXPECT_EQ(budget->Held(), 0u);
}

}  // namespace
}  // namespace platform::transport
