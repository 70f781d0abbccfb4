/*
 * Checks the registry of services that the platform's components are looked up in. Services are
 * registered under an interface id and a key, looked up by both, taken out one at a time or
 * released together with the locator. Probes write their name to a shared list when they are
 * destroyed, which lets the tests see when the locator gives up its references and in what order.
 * One test looks services up from several threads while others are being added.
 */
#include "platform/root_locator/root_locator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

class IProbe : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x50B0E001);

protected:
    // The destructor is protected and not virtual, so a probe cannot be deleted through this
    // interface; it ends when its last reference goes.
    ~IProbe() = default;
};

// Notes its name in a shared list when it ends.
class Probe : public ozu::object::Ifaces<IProbe> {
public:
    // The list is held by reference and has to outlive the probe, which writes to it while being
    // destroyed.
    Probe(std::vector<std::string>& ended, std::string name) : m_ended(ended), m_name(std::move(name)) {}
    ~Probe() { m_ended.push_back(m_name); }

private:
    std::vector<std::string>& m_ended;
    std::string m_name;
};

// The false argument makes the pointer take over the new object's first reference instead of
// adding another. With one more reference the probe would not end when the tests expect it.
ozu::objptr_t<IProbe> NewProbe(std::vector<std::string>& ended, const char* name) {
    return ozu::objptr_t<IProbe>(new ozu::Object<Probe, ozu::SimpleObjectFactory>(ended, name), false);
}

class IOther : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x50B0E002);

protected:
    ~IOther() = default;
};

class IThird : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x50B0E003);

protected:
    ~IThird() = default;
};

class IFourth : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x50B0E004);

protected:
    ~IFourth() = default;
};

// One service with several interfaces, each its own part of the object.
class Several : public ozu::object::Ifaces<IProbe, IOther, IThird, IFourth> {};

ozu::objptr_t<Several> NewSeveral() {
    return ozu::objptr_t<Several>(new ozu::Object<Several, ozu::SimpleObjectFactory>(), false);
}

class RootLocatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(CreateRootLocator(m_root.Ref()), ozu::sOk); }

    // Declared before the locator, so it is destroyed after it and can still take the names of
    // services that end with the locator.
    std::vector<std::string> m_ended;
    ozu::objptr_t<RootLocator> m_root;
};

TEST_F(RootLocatorTest, AnswersRegisteredServicesByIdAndKey) {
    ozu::objptr_t<IProbe> first = NewProbe(m_ended, "first");
    ozu::objptr_t<IProbe> keyed = NewProbe(m_ended, "keyed");
    ASSERT_EQ(m_root->Register(first), ozu::sOk);
    ASSERT_EQ(m_root->Register(keyed, 7), ozu::sOk);

    ozu::objptr_t<IProbe> found;
    ASSERT_EQ(ozu::GetInterface(m_root, found.Ref()), ozu::sOk);
    EXPECT_EQ(found.get(), first.get());
    // The same interface under key 7 gives the other probe, so the key is part of a service's
    // identity.
    ASSERT_EQ(ozu::GetInterface(m_root, 7, found.Ref()), ozu::sOk);
    EXPECT_EQ(found.get(), keyed.get());
}

TEST_F(RootLocatorTest, OneServiceRegisteredAsSeveralInterfacesAnswersEachWithItsOwnPart) {
    const ozu::objptr_t<Several> first = NewSeveral();
    // The extra parentheses keep the comma of the template arguments from splitting the macro's
    // argument.
    ASSERT_EQ((m_root->RegisterAs<IProbe, IOther>(static_cast<IProbe*>(first.get()), 5)), ozu::sOk);
    ozu::objptr_t<IOther> other;
    ASSERT_EQ(ozu::GetInterface(m_root, 5, other.Ref()), ozu::sOk);
    // With several base classes each interface has its own address inside the object. Returning
    // the pointer that was registered, an IProbe, as IOther would call through the wrong part.
    EXPECT_EQ(other.get(), static_cast<IOther*>(first.get()));
    ozu::objptr_t<IProbe> probe;
    ASSERT_EQ(ozu::GetInterface(m_root, 5, probe.Ref()), ozu::sOk);
    EXPECT_EQ(probe.get(), static_cast<IProbe*>(first.get()));
    EXPECT_EQ(ozu::GetInterface(m_root, other.Ref()), ozu::eNoInterface) << "registered under its key only";

    // A pair that is taken stops the list there: the interfaces before it stay registered, those after
    // it are not.
    const ozu::objptr_t<Several> second = NewSeveral();
    // The list is worked through from left to right: IThird under key 5 is free and gets
    // registered, IOther under key 5 belongs to the first object and stops the call, and IFourth
    // is not reached.
    EXPECT_EQ((m_root->RegisterAs<IThird, IOther, IFourth>(static_cast<IThird*>(second.get()), 5)),
              ozu::eAlreadyExists);
    ozu::objptr_t<IThird> third;
    ASSERT_EQ(ozu::GetInterface(m_root, 5, third.Ref()), ozu::sOk);
    EXPECT_EQ(third.get(), static_cast<IThird*>(second.get()));
    // The refused registration has not replaced the first object's part.
    ASSERT_EQ(ozu::GetInterface(m_root, 5, other.Ref()), ozu::sOk);
    EXPECT_EQ(other.get(), static_cast<IOther*>(first.get()));
    ozu::objptr_t<IFourth> fourth;
    EXPECT_EQ(ozu::GetInterface(m_root, 5, fourth.Ref()), ozu::eNoInterface);
}

TEST_F(RootLocatorTest, MissingServiceLeavesTheOutPointerUntouched) {
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "probe")), ozu::sOk);
    const struct {
        ozu::iid_t iid;
        // An id that nobody registered, a registered id under another key, and a real interface
        // without a service.
        uint32_t key;
    } cases[] = {{0x12345678, 0}, {ozu::IidOf<IProbe>(), 1}, {ozu::IidOf<ozu::ITracer>(), 0}};
    for (const auto& c : cases) {
        // An address that no lookup could return, so that even a write of null would be noticed.
        void* const sentinel = &m_ended;
        void* out = sentinel;
        EXPECT_EQ(m_root->GetService(c.iid, c.key, &out), ozu::eNoInterface);
        EXPECT_EQ(out, sentinel);
    }
}

TEST_F(RootLocatorTest, RefusesASecondServiceForTheSameIdAndKey) {
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "one")), ozu::sOk);
    EXPECT_EQ(m_root->Register(NewProbe(m_ended, "two")), ozu::eAlreadyExists);
    // The refused probe had no owner but the temporary pointer, so it ends at once, while the
    // first one lives on.
    EXPECT_EQ(m_ended, std::vector<std::string>{"two"});
}

TEST_F(RootLocatorTest, UnregisteringReleasesOneServiceAndFreesItsPlace) {
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "default")), ozu::sOk);
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "keyed"), 3), ozu::sOk);
    EXPECT_EQ(m_root->Unregister(ozu::IidOf<IProbe>(), 3), ozu::sOk);
    // The locator held the last reference, so unregistering destroys the probe with key 3 and
    // leaves the default one.
    EXPECT_EQ(m_ended, std::vector<std::string>{"keyed"});
    EXPECT_EQ(m_root->Unregister(ozu::IidOf<IProbe>(), 3), ozu::eNotFound);
    ozu::objptr_t<IProbe> found;
    EXPECT_EQ(ozu::GetInterface(m_root, 3, found.Ref()), ozu::eNoInterface);
    ASSERT_EQ(ozu::GetInterface(m_root, found.Ref()), ozu::sOk);
    found.reset();
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "again"), 3), ozu::sOk);
}

TEST_F(RootLocatorTest, ReleasesServicesInReverseOrder) {
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "allocator")), ozu::sOk);
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "tracer"), 1), ozu::sOk);
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "timer"), 2), ozu::sOk);
    m_root.reset();
    // The reverse of the registration order lets a service still use those registered before it
    // while it ends.
    EXPECT_EQ(m_ended, (std::vector<std::string>{"timer", "tracer", "allocator"}));
}

TEST_F(RootLocatorTest, ManyThreadsLookUpWhileServicesAreAdded) {
    ASSERT_EQ(m_root->Register(NewProbe(m_ended, "probe")), ozu::sOk);
    // Counted atomically because eight threads share it; the test's own checks are made after they
    // have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&] {
            // Eight threads with 2000 lookups each make 16000 lookups that run against the
            // registrations below.
            for (int i = 0; i < 2000; ++i) {
                ozu::objptr_t<IProbe> found;
                if (OZU_FAILED(ozu::GetInterface(m_root, found.Ref())) || !found) {
                    ++failures;
                }
            }
        });
    }
    // Keys 1 to 50 leave the default probe alone, so a failed lookup could come only from the
    // concurrent change.
    for (uint32_t key = 1; key <= 50; ++key) {
        ASSERT_EQ(m_root->Register(NewProbe(m_ended, "more"), key), ozu::sOk);
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace platform
