/*
 * Checks the storage tree through its interfaces: names, the order and lookup of nodes and values,
 * formatters, saving to an IO and loading from it, and the shared and exclusive sides of the
 * storage mutex. The tree tests take their root from NewTree, which builds a tree in memory when
 * it gets no IO and otherwise loads what the IO already holds. Changes reach the bytes behind an
 * IO through Flush, and a second NewTree over the same IO must then show the same content.
 */
#include "platform/storage/storage_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ozu/streams/memory_io.h"
#include "platform/storage/storage_mutex.h"

namespace platform {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

// The expected result is a parameter so that a test can also ask for a refusal, and the returned
// pointer must then be null. Helpers that return a value use EXPECT, because ASSERT leaves the
// function with a plain return and compiles only where the result is void.
ozu::objptr_t<ozu::IStorage> NewTree(ozu::IIO* io = nullptr, result_t expected = ozu::sOk) {
    ozu::objptr_t<ozu::IStorageFactory> factory;
    EXPECT_EQ(CreateStorageFactory(factory.Ref()), ozu::sOk);
    ozu::objptr_t<ozu::IStorage> root;
    EXPECT_EQ(factory->CreateStorage(io, 0, "root", root.Ref()), expected);
    return root;
}

ozu::objptr_t<ozu::IStorage> Append(ozu::IStorage* node, const char* name) {
    ozu::objptr_t<ozu::IStorage> child;
    EXPECT_EQ(node->AppendNode(name, child.Ref()), ozu::sOk);
    return child;
}

// Asks twice: the first call has no buffer and learns the size with the terminating zero, the
// second fills the buffer and sets the size to the bare length. For "root" the size goes from 5 to
// 4, and the resize drops the zero from the string.
std::string NameOf(ozu::IStorage* node) {
    uint32_t size = 0;
    EXPECT_EQ(node->GetName(nullptr, size), ozu::eBufferTooSmall);
    std::string name(size, '\0');
    EXPECT_EQ(node->GetName(name.data(), size), ozu::sOk);
    name.resize(size);
    return name;
}

TEST(StorageTreeTest, NameCallsReportTheSizeTheyNeed) {
    const auto root = NewTree();
    Append(root.get(), "child");
    // One byte short on purpose: the five letters of "child" would fit, but not the zero after
    // them.
    char small[5];
    uint32_t size = sizeof(small);
    EXPECT_EQ(root->GetNodeName(0, small, size), ozu::eBufferTooSmall);
    EXPECT_EQ(size, 6u) << "the name and its terminating zero";
    char exact[6];
    size = sizeof(exact);
    EXPECT_EQ(root->GetNodeName(0, exact, size), ozu::sOk);
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(exact, "child");
    EXPECT_EQ(root->GetNodeName(1, exact, size), ozu::eOutOfRange);
    EXPECT_EQ(NameOf(root.get()), "root");
}

TEST(StorageTreeTest, KeepsInsertionOrderAndFindsTheFirstOfAName) {
    const auto root = NewTree();
    const auto first = Append(root.get(), "same");
    Append(root.get(), "other");
    const auto second = Append(root.get(), "same");
    ASSERT_EQ(first->SetValue("tag", variant_t::Make<VariantType::UInt32>(1u), nullptr), ozu::sOk);

    for (const char* name : {"b", "a", "c"}) {
        ASSERT_EQ(root->SetValue(name, variant_t::Make<VariantType::String8>(name), nullptr), ozu::sOk);
    }
    // The order is b, a, c, and setting "a" again must leave it at index 1. Had the old entry been
    // removed and a new one appended, index 1 would hold "c".
    ASSERT_EQ(root->SetValue("a", variant_t::Make<VariantType::String8>("again"), nullptr), ozu::sOk);
    uint32_t count = 0;
    ASSERT_EQ(root->GetValuesCount(count), ozu::sOk);
    EXPECT_EQ(count, 3u) << "a value set again is replaced in place";
    variant_t value;
    ASSERT_EQ(root->GetValue(1u, value, nullptr), ozu::sOk);
    EXPECT_EQ(*value.GetIf<VariantType::String8>(), "again");
    EXPECT_EQ(root->GetValue("missing", value, nullptr), ozu::eNotFound);

    ozu::objptr_t<ozu::IStorage> found;
    ASSERT_EQ(root->GetNode("same", found.Ref()), ozu::sOk);
    EXPECT_EQ(found.get(), first.get());
    // Removal by name takes one node, the first match, so the later "same" becomes the one found
    // and "other" moves up to index 0. The test still holds both pointers, so comparing addresses
    // cannot be fooled by reused memory.
    ASSERT_EQ(root->RemoveNode("same"), ozu::sOk);
    ASSERT_EQ(root->GetNode("same", found.Ref()), ozu::sOk);
    EXPECT_EQ(found.get(), second.get());
    ASSERT_EQ(root->GetNode(0u, found.Ref()), ozu::sOk);
    EXPECT_EQ(NameOf(found.get()), "other");
    EXPECT_EQ(root->RemoveNode("none"), ozu::eNotFound);
    EXPECT_EQ(root->GetNode("none", found.Ref()), ozu::eNotFound);
}

// Makes the direction of a conversion visible: ToStored runs when a value is set and changes the
// text, while FromStored runs when a value is read and refuses with a code that must come back
// from GetValue unchanged. It expects String8 values only.
class UpperCaseFormatter : public ozu::object::Ifaces<ozu::IStoredValueFormatter> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t ToStored(ozu::cstr8_t, const variant_t& value, variant_t& stored) override {
        std::string text(value.Get<VariantType::String8>().view());
        for (char& c : text) {
            // The cast to unsigned char is needed because toupper is undefined for negative
            // values, which a plain char above 0x7F can be.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        stored = variant_t::Make<VariantType::String8>(text.c_str());
        return ozu::sOk;
    }
    result_t FromStored(ozu::cstr8_t, const variant_t&, variant_t&) override { return ozu::eAccessDenied; }
};

TEST(StorageTreeTest, ConvertsValuesThroughAFormatter) {
    const auto root = NewTree();
    ozu::objptr_t<UpperCaseFormatter> formatter;
    ASSERT_EQ(ozu::CreateInstance(nullptr, formatter.Ref()), ozu::sOk);
    ASSERT_EQ(root->SetValue("v", variant_t::Make<VariantType::String8>("low"), formatter.get()), ozu::sOk);
    variant_t value;
    // Without a formatter the stored form comes back as it is, which shows that the conversion
    // took place on writing.
    ASSERT_EQ(root->GetValue("v", value, nullptr), ozu::sOk);
    EXPECT_EQ(*value.GetIf<VariantType::String8>(), "LOW");
    EXPECT_EQ(root->GetValue("v", value, formatter.get()), ozu::eAccessDenied);
}

TEST(StorageTreeTest, TreeOverAnIoComesBackAfterFlush) {
    // The IO works on this blob through a pointer, so the blob is declared first and is destroyed
    // last.
    ozu::types::blob_t bytes;
    ozu::objptr_t<ozu::IIO> io;
    ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&bytes, io.Ref()),
              ozu::sOk);
    {
        // The inner scope drops the first tree before the second one is made, so what is checked
        // below has to come from the bytes.
        const auto root = NewTree(io.get());
        const auto child = Append(root.get(), "Section");
        ASSERT_EQ(child->SetValue("text", variant_t::Make<VariantType::String16>(u"w\u00e9rt"), nullptr),
                  ozu::sOk);
        // A number that needs more than 32 bits, so storing only the lower half would read back as
        // 0.
        ASSERT_EQ(child->SetValue("number", variant_t::Make<VariantType::UInt64>(uint64_t{1} << 40), nullptr),
                  ozu::sOk);
        // An empty value is still an entry: after reloading, GetValue must succeed and give the
        // type Empty instead of eNotFound.
        ASSERT_EQ(child->SetValue("empty", variant_t(), nullptr), ozu::sOk);
        ASSERT_EQ(root->SetValue("flag", variant_t::Make<VariantType::Bool>(true), nullptr), ozu::sOk);
        ASSERT_EQ(child->Flush(), ozu::sOk) << "any node writes the whole tree";
    }
    const auto reloaded = NewTree(io.get());
    EXPECT_EQ(NameOf(reloaded.get()), "root");
    ozu::objptr_t<ozu::IStorage> child;
    ASSERT_EQ(reloaded->GetNode("Section", child.Ref()), ozu::sOk);
    variant_t value;
    ASSERT_EQ(child->GetValue("text", value, nullptr), ozu::sOk);
    EXPECT_EQ(*value.GetIf<VariantType::String16>(), u"w\u00e9rt");
    ASSERT_EQ(child->GetValue("number", value, nullptr), ozu::sOk);
    EXPECT_EQ(*value.GetIf<VariantType::UInt64>(), uint64_t{1} << 40);
    ASSERT_EQ(child->GetValue("empty", value, nullptr), ozu::sOk);
    EXPECT_EQ(value.Type(), VariantType::Empty);
    ASSERT_EQ(reloaded->GetValue("flag", value, nullptr), ozu::sOk);
    EXPECT_TRUE(*value.GetIf<VariantType::Bool>());
}

TEST(StorageTreeTest, RefusesContentThatIsNotATree) {
    // A valid image made by a real Flush; the cases below each spoil it in one place, so the
    // result code can be tied to that one change.
    ozu::types::blob_t good;
    {
        ozu::objptr_t<ozu::IIO> io;
        ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&good, io.Ref()),
                  ozu::sOk);
        const auto root = NewTree(io.get());
        ASSERT_EQ(
            Append(root.get(), "child")->SetValue("v", variant_t::Make<VariantType::String8>("x"), nullptr),
            ozu::sOk);
        ASSERT_EQ(root->Flush(), ozu::sOk);
    }
    struct Case {
        const char* what;
        ozu::types::blob_t bytes;
        result_t result;
    };
    // Works on a copy, so the image stays intact for the next case. Offset 0 lies in the
    // signature, 4 in the version and 5 in the length of the root's name.
    auto changed = [&](size_t at, uint8_t byte) {
        ozu::types::blob_t bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    auto cut = [&](size_t length) { return ozu::types::blob_t(good.data(), length); };
    auto extended = [&] {
        ozu::types::blob_t bytes = good;
        bytes.push_back(0);
        return bytes;
    };
    const Case cases[] = {
        {"signature", changed(0, 'X'), ozu::eInvalidSignature},
        {"version", changed(4, 2), ozu::eInvalidVersion},
        {"cut short", cut(good.size() - 1), ozu::eInvalidSize},
        {"name length past the end", changed(5, 0xFF), ozu::eInvalidSize},
        {"bytes left over", extended(), ozu::eInvalidSize},
    };
    for (const Case& c : cases) {
        // The cases are const, and the IO needs a blob it may write to, so each round gets its own
        // copy.
        ozu::types::blob_t bytes = c.bytes;
        ozu::objptr_t<ozu::IIO> io;
        ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&bytes, io.Ref()),
                  ozu::sOk);
        EXPECT_FALSE(NewTree(io.get(), c.result)) << c.what;
    }
}

TEST(StorageTreeTest, FlushRefusesValuesWithoutAFileForm) {
    ozu::types::blob_t bytes;
    ozu::objptr_t<ozu::IIO> io;
    ASSERT_EQ(ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&bytes, io.Ref()),
              ozu::sOk);
    const auto root = NewTree(io.get());
    // Any variant can be set on a tree in memory; an object is refused only when Flush has to turn
    // it into bytes.
    ASSERT_EQ(
        root->SetValue("object", variant_t::Make<VariantType::Object>(static_cast<ozu::IObject*>(root.get())),
                       nullptr),
        ozu::sOk);
    EXPECT_EQ(root->Flush(), ozu::eNotSupported);
    // The value refers to the root that holds it, so it is overwritten to end that circle before
    // the tree goes out of scope.
    ASSERT_EQ(root->SetValue("object", variant_t(), nullptr), ozu::sOk);
    EXPECT_EQ(NewTree()->Flush(), ozu::sOk) << "a tree in memory has nothing to write";
}

TEST(StorageMutexTest, SharedHoldersExcludeAWriter) {
    ozu::objptr_t<qel::IStorageMutex> mutex;
    ASSERT_EQ(CreateStorageMutex(mutex.Ref()), ozu::sOk);
    ASSERT_EQ(mutex->LockShared(), ozu::sOk);
    ASSERT_EQ(mutex->LockShared(), ozu::sOk);
    result_t tried = ozu::sOk;
    // The attempt is made on another thread, as this one already holds the lock. Joining at once
    // means the result is read only after the thread has written it.
    std::thread([&] { tried = mutex->TryLock(); }).join();
    EXPECT_EQ(tried, ozu::eLocked);
    mutex->UnlockShared();
    mutex->UnlockShared();
    // A writer unlocks on its own thread.
    result_t unlocked = ozu::eFail;
    // Both shared holds have been given back by now, one UnlockShared for each LockShared. Unlock
    // is called only if TryLock succeeded; otherwise its code is passed on, so a failure shows up
    // in both checks.
    std::thread([&] {
        tried = mutex->TryLock();
        unlocked = OZU_SUCCEEDED(tried) ? mutex->Unlock() : tried;
    }).join();
    EXPECT_EQ(tried, ozu::sOk);
    EXPECT_EQ(unlocked, ozu::sOk);
}

}  // namespace
}  // namespace platform
