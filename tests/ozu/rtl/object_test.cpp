/*
 * Checks objptr_t and the interface lookup helpers against an object whose reference count can be
 * read directly. CountingObject starts at 0, deletes itself when Release takes the last reference,
 * and then sets a flag that lives outside it. The tests read the count through a raw pointer,
 * which is valid only while some reference is held; after the last release they look at the flag
 * alone.
 */
#include "ozu/rtl/object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>

#include "tests/support/fake_locator.h"

namespace {

class IFirst : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x11110001);
    virtual int First() = 0;

protected:
    ~IFirst() = default;
};

class ISecond : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x11110002);
    virtual int Second() = 0;

protected:
    ~ISecond() = default;
};

// Checked at compile time, so a changed id stops the build instead of failing a query at run time.
static_assert(ozu::IidOf<ozu::IObject>() == 0x00000000);
static_assert(ozu::IidOf<ozu::IServiceLocator>() == 0x84B5BC07);
static_assert(ozu::IidOf<ozu::IObjectFactory>() == 0x80077A33);
static_assert(ozu::IidOf<ozu::IRunnable>() == 0xE8305A5D);
static_assert(ozu::IidOf<IFirst>() == 0x11110001);

// Two views over one count; records its own destruction in a flag the test owns.
class CountingObject final : public IFirst, public ISecond {
public:
    // The flag is held by reference and written in the destructor, so it has to outlive the
    // object.
    explicit CountingObject(bool& destroyed) : m_destroyed(destroyed) {}

    std::uint32_t AddRef() override { return m_count.fetch_add(1) + 1; }
    std::uint32_t Release() override {
        // The old value is kept in a local because another owner may delete the object right after
        // the decrement; from then on no member may be touched. Exactly one caller sees 1, and
        // that one deletes.
        const auto old = m_count.fetch_sub(1);
        if (old != 1) {
            return old - 1;
        }
        delete this;
        return 0;
    }
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        // IObject is reachable through both bases, so one must stand for the whole object.
        // Choosing IFirst here gives the same IObject address whichever view is asked.
        if (iid == ozu::IidOf<ozu::IObject>() || iid == ozu::IidOf<IFirst>()) {
            *out = static_cast<IFirst*>(this);
        } else if (iid == ozu::IidOf<ISecond>()) {
            *out = static_cast<ISecond*>(this);
        } else {
            // Leaves *out and the count as they were. On success the caller owns the reference
            // added below.
            return ozu::eNoInterface;
        }
        AddRef();
        return ozu::sOk;
    }
    int First() override { return 1; }
    int Second() override { return 2; }

    std::uint32_t Count() const { return m_count.load(); }

private:
    // Private, so the object cannot be put on the stack or deleted from outside; Release is the
    // one way to end it.
    ~CountingObject() { m_destroyed = true; }

    bool& m_destroyed;
    std::atomic<std::uint32_t> m_count{0};
};

// A counting object and the pointer that owns its first reference.
struct Counted {
    // The order of the members matters. raw takes a reference to destroyed, and owner is built
    // from raw, raising the count from 0 to 1. On the way out owner goes first, so the object can
    // still write the flag.
    bool destroyed = false;
    CountingObject* raw = new CountingObject(destroyed);
    ozu::objptr_t<IFirst> owner{static_cast<IFirst*>(raw)};
};

TEST(ObjPtr, CopiesMovesAndResetsKeepTheCountExact) {
    Counted c;
    ASSERT_EQ(c.raw->Count(), 1u);
    {
        ozu::objptr_t<IFirst> copy(c.owner);
        EXPECT_EQ(c.raw->Count(), 2u);
        // A move hands over the reference: the count stays at 2 and the source is left empty.
        ozu::objptr_t<IFirst> moved(std::move(copy));
        EXPECT_EQ(c.raw->Count(), 2u);
        EXPECT_EQ(copy.get(), nullptr);
        ozu::objptr_t<IFirst> assigned;
        assigned = moved;
        EXPECT_EQ(c.raw->Count(), 3u);
        assigned = assigned;  // self-assignment keeps the reference
        EXPECT_EQ(c.raw->Count(), 3u);
        moved.reset();
        EXPECT_EQ(c.raw->Count(), 2u);
        EXPECT_FALSE(moved);
    }
    // owner and assigned were the last two holders, and assigned went with the scope.
    EXPECT_EQ(c.raw->Count(), 1u);
    EXPECT_FALSE(c.destroyed);
    c.owner.reset();
    EXPECT_TRUE(c.destroyed);
}

TEST(ObjPtr, AssignmentReleasesThePreviousPointee) {
    Counted a;
    Counted b;
    ozu::objptr_t<IFirst> p(a.owner);
    a.owner.reset();
    EXPECT_FALSE(a.destroyed);
    p = b.owner;  // a loses its last reference only now
    EXPECT_TRUE(a.destroyed);
    EXPECT_EQ(b.raw->Count(), 2u);
}

TEST(ObjPtr, AdoptAndDetachTransferTheReferenceWithoutCounting) {
    bool destroyed = false;
    auto* raw = new CountingObject(destroyed);
    // Brings the count to 1 by hand. Passing false below makes the pointer take over that
    // reference instead of adding another.
    raw->AddRef();
    ozu::objptr_t<IFirst> adopted(raw, false);
    EXPECT_EQ(raw->Count(), 1u);
    // After Detach the caller owns the reference, so the Release below is needed to end the
    // object.
    IFirst* detached = adopted.Detach();
    EXPECT_EQ(adopted.get(), nullptr);
    EXPECT_EQ(raw->Count(), 1u);
    EXPECT_EQ(detached->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(ObjPtr, QueryInterfaceThroughRefAddsOneReference) {
    Counted c;
    ozu::objptr_t<ISecond> second;
    ASSERT_EQ(c.owner.QueryInterface(second.Ref()), ozu::sOk);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(c.raw->Count(), 2u);

    ozu::objptr_t<IFirst> first;
    ASSERT_EQ(ozu::query_interface_cast(second, first.Ref()), ozu::sOk);
    EXPECT_EQ(first.get(), c.owner.get());
    EXPECT_EQ(c.raw->Count(), 3u);

    ozu::objptr_t<ozu::IObject> primary;
    ASSERT_EQ(ozu::QueryInterface(c.raw, primary.Ref()), ozu::sOk);
    // Compared as raw addresses: the IFirst and ISecond parts of one object lie at different
    // places, and the primary view must be the IFirst one.
    EXPECT_EQ(static_cast<void*>(primary.get()), static_cast<void*>(static_cast<IFirst*>(c.raw)));
    EXPECT_EQ(c.raw->Count(), 4u);
}

TEST(ObjPtr, UnknownInterfaceIsNotSupportedAndLeavesTheCount) {
    Counted c;
    ozu::objptr_t<ozu::IRunnable> runnable;
    EXPECT_EQ(c.owner.QueryInterface(runnable.Ref()), ozu::eNoInterface);
    EXPECT_EQ(runnable.get(), nullptr);
    EXPECT_EQ(c.raw->Count(), 1u);
    ozu::objptr_t<IFirst> empty;
    // With no object to ask, the empty pointer answers with an error of its own.
    EXPECT_EQ(empty.QueryInterface(runnable.Ref()), ozu::eInvalidArgument);
}

TEST(ObjPtr, RefOnAHeldPointerReleasesItFirst) {
    Counted c;
    ozu::objptr_t<IFirst> p(c.owner);
    ASSERT_EQ(c.raw->Count(), 2u);
    // Ref hands out the inner slot for a callee to overwrite. A reference still in it would be
    // lost, so it is released first and the slot is null.
    IFirst** slot = p.Ref();
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(c.raw->Count(), 1u);
}

TEST(ObjPtr, ReleaseReturnsTheNewCountAndDestroysAtZero) {
    bool destroyed = false;
    auto* raw = new CountingObject(destroyed);
    EXPECT_EQ(raw->AddRef(), 1u);
    EXPECT_EQ(raw->AddRef(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(GetInterface, AsksTheLocatorByIdAndKey) {
    Counted byDefault;
    Counted byKey;
    vorn_test::FakeLocator locator;
    // Two objects stand behind one interface id, told apart by key; the refusal carries a chosen
    // code.
    locator.Offer<ISecond>(byDefault.raw).Offer<ISecond>(byKey.raw, 0x5EC0).Refuse<IFirst>(ozu::eNotFound);
    ozu::objptr_t<ozu::IServiceLocator> held(&locator);

    const struct {
        std::uint32_t key;
        CountingObject* expected;
    } cases[] = {{0, byDefault.raw}, {0x5EC0, byKey.raw}};
    for (const auto& c : cases) {
        ozu::objptr_t<ISecond> second;
        // Key 0 goes through the overload without a key and a smart pointer to the locator, the
        // other through a raw pointer and an explicit key.
        const auto result = c.key == 0 ? ozu::GetInterface(held, second.Ref())
                                       : ozu::GetInterface(&locator, c.key, second.Ref());
        ASSERT_EQ(result, ozu::sOk) << c.key;
        EXPECT_EQ(second.get(), static_cast<ISecond*>(c.expected)) << c.key;
        // The two references are the owner inside Counted and second, so the locator itself holds
        // none.
        EXPECT_EQ(c.expected->Count(), 2u) << c.key;
    }

    ozu::objptr_t<IFirst> missing;
    EXPECT_EQ(ozu::GetInterface(&locator, missing.Ref()), ozu::eNotFound);
    EXPECT_EQ(missing.get(), nullptr);
}

}  // namespace
