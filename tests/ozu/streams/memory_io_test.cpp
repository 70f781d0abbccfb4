/*
 * Runs byte streams over memory through the IIO interface and checks both what the stream reports
 * and what happens to the storage beneath it. ReadOnly wraps a fixed range and Growable wraps a
 * blob that the stream changes in place, so the blob has to outlive its stream. Positions are
 * unsigned 64-bit values that may lie past the end: a read there returns nothing, while a write
 * there first fills the space between with zeros. Failures come back as result codes, and a
 * refused write reports zero bytes written.
 */
#include "ozu/streams/memory_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "ozu/object/module_lock.h"
#include "tests/ozu/containers/counting_allocator.h"

namespace ozu::memory_io {
namespace {

using Traits = ExternalStorageTraits;

// EXPECT is used because gtest's ASSERT macros return without a value, which a function with a
// result does not allow. A failed creation therefore marks the test as failed but does not stop it
// here.
objptr_t<IIO> ReadOnly(const types::const_blob_range_t& range) {
    objptr_t<IIO> io;
    EXPECT_EQ(CreateReadOnlyIo<Traits>(&range, io.Ref()), sOk);
    return io;
}

objptr_t<IIO> Growable(types::blob_t& blob) {
    objptr_t<IIO> io;
    EXPECT_EQ(CreateReadWriteIo<Traits>(&blob, io.Ref()), sOk);
    return io;
}

const uint8_t kTen[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

TEST(MemoryIoTest, ReadsUpToTheEnd) {
    const types::const_blob_range_t range(kTen, kTen + 10);
    objptr_t<IIO> io = ReadOnly(range);
    uint8_t out[4] = {};
    uint32_t read = 99;
    // Four bytes asked for at position 8 of 10 give a short read of 2, still with sOk. The next
    // read answers sOk as well, so the count of 0 is what tells a caller that the end was reached.
    ASSERT_EQ(io->Seek(IIO::SeekStart, 8, nullptr), sOk);
    EXPECT_EQ(io->Read(out, 4, &read), sOk);
    EXPECT_EQ(read, 2u);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 9);
    uint64_t position = 0;
    EXPECT_EQ(io->GetPosition(&position), sOk);
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(io->Read(out, 4, &read), sOk);
    EXPECT_EQ(read, 0u);
}

TEST(MemoryIoTest, SeeksWithinTheSixtyFourBitRange) {
    const types::const_blob_range_t range(kTen, kTen + 10);
    // Each case starts at position 3 of 10 bytes. From the end, -10 lands on 0, while -11 would
    // give -1 and is refused with the position left at 3. From the start the offset is taken as
    // unsigned, so -1 becomes 2^64 - 1. Origin 3 succeeds and goes to 0 without applying the
    // offset 7.
    struct Case {
        int32_t origin;
        int64_t offset;
        uint64_t start;
        result_t result;
        uint64_t position;
    } cases[] = {
        {IIO::SeekEnd, -11, 3, eInvalidArgument, 3},
        {IIO::SeekEnd, -10, 3, sOk, 0},
        {IIO::SeekEnd, 5, 3, sOk, 15},
        {IIO::SeekCurrent, -3, 3, sOk, 0},
        {IIO::SeekCurrent, -4, 3, eInvalidArgument, 3},
        {IIO::SeekCurrent, std::numeric_limits<int64_t>::min(), 3, eInvalidArgument, 3},
        {IIO::SeekStart, -1, 3, sOk, std::numeric_limits<uint64_t>::max()},
        {3, 7, 3, sOk, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.origin << " " << c.offset);
        objptr_t<IIO> io = ReadOnly(range);
        ASSERT_EQ(io->Seek(IIO::SeekStart, static_cast<int64_t>(c.start), nullptr), sOk);
        uint64_t reported = 12345;
        EXPECT_EQ(io->Seek(c.origin, c.offset, &reported), c.result);
        uint64_t position = 0;
        io->GetPosition(&position);
        EXPECT_EQ(position, c.position);
        // The reported position is compared on success only; the cases make no promise about it
        // after a refusal.
        if (c.result == sOk) {
            EXPECT_EQ(reported, c.position);
        }
    }
    // From the top of the range a further step forward overflows.
    objptr_t<IIO> io = ReadOnly(range);
    ASSERT_EQ(io->Seek(IIO::SeekStart, -1, nullptr), sOk);
    EXPECT_EQ(io->Seek(IIO::SeekCurrent, 1, nullptr), eInvalidArgument);
    uint8_t byte = 0;
    uint32_t written = 7;
    types::blob_t blob;
    objptr_t<IIO> growable = Growable(blob);
    ASSERT_EQ(growable->Seek(IIO::SeekStart, -1, nullptr), sOk);
    // The stream stands at 2^64 - 1, so a single byte would end at 2^64, which no position can
    // express. The count must be reset from 7 to 0.
    EXPECT_EQ(growable->Write(&byte, 1, &written), eInvalidArgument) << "a write past 2^64 touches nothing";
    EXPECT_EQ(written, 0u);
}

TEST(MemoryIoTest, WritesGrowTheVectorWithZeros) {
    const std::vector<uint8_t> tail = {0xAA, 0xBB};
    // The blob starts with 4 bytes. Writing 2 at position 10 zeroes bytes 4 to 9 and ends with
    // size 12. A write of 0 bytes at position 10 still grows the blob to 10.
    struct Case {
        const char* name;
        int64_t position;
        uint32_t count;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"past the end", 10, 2, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB}},
        {"nothing past the end", 10, 0, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
        {"inside", 1, 2, {1, 0xAA, 0xBB, 4}},
        {"across the end", 3, 2, {1, 2, 3, 0xAA, 0xBB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the stream, so that it is destroyed after it.
        types::blob_t blob{1, 2, 3, 4};
        objptr_t<IIO> io = Growable(blob);
        ASSERT_EQ(io->Seek(IIO::SeekStart, c.position, nullptr), sOk);
        uint32_t written = 0;
        EXPECT_EQ(io->Write(tail.data(), c.count, &written), sOk);
        EXPECT_EQ(written, c.count);
        EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.end()), c.expected);
        uint64_t size = 0;
        io->GetSize(&size);
        EXPECT_EQ(size, c.expected.size());
    }
}

TEST(MemoryIoTest, ShrinkingKeepsCapacityAndPosition) {
    types::blob_t blob{1, 2, 3, 4};
    objptr_t<IIO> io = Growable(blob);
    ASSERT_EQ(io->SetSize(12), sOk);
    const size_t capacity = blob.capacity();
    // Position 10 is valid for 12 bytes but lies past the end once the size is 2. Shrinking does
    // not pull it back, and the read from there gives 0 bytes with sOk.
    ASSERT_EQ(io->Seek(IIO::SeekStart, 10, nullptr), sOk);
    EXPECT_EQ(io->SetSize(2), sOk);
    EXPECT_EQ(blob.size(), 2u);
    EXPECT_EQ(blob.capacity(), capacity);
    uint64_t position = 0;
    io->GetPosition(&position);
    EXPECT_EQ(position, 10u);
    uint8_t out[2];
    uint32_t read = 9;
    EXPECT_EQ(io->Read(out, 2, &read), sOk);
    EXPECT_EQ(read, 0u);
}

TEST(MemoryIoTest, GrowthFailuresAreResults) {
    testing::CountingAllocator allocator;
    {
        types::blob_t blob{abi_v1_allocator(&allocator)};
        objptr_t<IIO> io = Growable(blob);
        // Armed right before the call, so that the allocation that fails is the one for growing
        // the blob. The blob must stay empty, or the write below might find room and need no
        // allocation.
        allocator.FailNext(1);
        EXPECT_EQ(io->SetSize(100), eOutOfMemory);
        EXPECT_EQ(blob.size(), 0u);
        uint32_t written = 5;
        allocator.FailNext(1);
        const uint8_t byte = 1;
        EXPECT_EQ(io->Write(&byte, 1, &written), eOutOfMemory);
        EXPECT_EQ(written, 0u);
    }
}

TEST(MemoryIoTest, ReadOnlyStreamsRefuseChanges) {
    const types::const_blob_range_t range(kTen, kTen + 10);
    objptr_t<IIO> io = ReadOnly(range);
    uint32_t written = 3;
    EXPECT_EQ(io->Write(kTen, 1, &written), eNotSupported);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(io->SetSize(1), eNotSupported);
    EXPECT_EQ(io->Flush(), sOk);
    uint64_t size = 0;
    EXPECT_EQ(io->GetSize(&size), sOk);
    EXPECT_EQ(size, 10u);
}

TEST(MemoryIoTest, StringStorageStaysTerminated) {
    types::string8_t text("ab");
    objptr_t<IIO> io;
    ASSERT_EQ(CreateReadWriteIo<Traits>(&text, io.Ref()), sOk);
    ASSERT_EQ(io->Seek(IIO::SeekStart, 4, nullptr), sOk);
    uint32_t written = 0;
    EXPECT_EQ(io->Write("cd", 2, &written), sOk);
    EXPECT_EQ(text.size(), 6u);
    // Comparing 7 bytes covers the 6 units and the terminator. A C string comparison would stop at
    // the first of the two zeros that fill positions 2 and 3.
    EXPECT_EQ(std::memcmp(text.c_str(), "ab\0\0cd", 7), 0);
}

TEST(MemoryIoTest, ObjectAnswersOnlyItsInterfaces) {
    const uint32_t before = GetModuleObjectCount();
    const types::const_blob_range_t range(kTen, kTen + 10);
    {
        objptr_t<IIO> io = ReadOnly(range);
        EXPECT_EQ(GetModuleObjectCount(), before + 1);
        struct Case {
            iid_t iid;
            result_t result;
        } cases[] = {{0, sOk}, {0x0000000A, sOk}, {0x0000000B, eNoInterface}, {0x84B5BC07, eNoInterface}};
        for (const Case& c : cases) {
            // A non-null start value shows that a refused query really writes null.
            void* out = reinterpret_cast<void*>(1);
            EXPECT_EQ(io->QueryInterface(c.iid, &out), c.result);
            if (c.result == sOk) {
                EXPECT_EQ(out, io.get());
                // A successful query adds a reference. Without this release the stream would
                // outlive io, and the object count at the end would not return to its earlier
                // value.
                io->Release();
            } else {
                EXPECT_EQ(out, nullptr);
            }
        }
    }
    EXPECT_EQ(GetModuleObjectCount(), before);
}

}  // namespace
}  // namespace ozu::memory_io
