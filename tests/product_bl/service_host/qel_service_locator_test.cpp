/*
 * Checks a service locator that answers for the components registered with it and hands other
 * requests to its parent. Named objects implement both interfaces, so a test tells by the object's
 * address which side answered, and each one writes its name to g_released when destroyed, which
 * shows ownership and order.
 */
#include "product_bl/service_host/qel_service_locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_locator.h"

namespace {

class IFirst : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x1111AAAA);
};
class ISecond : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x2222BBBB);
};

// Shared by all tests in the program and also filled by the Named objects of earlier ones, so a
// test clears it before it counts.
std::vector<std::string> g_released;

// Notes its name when the last reference goes.
class Named : public ozu::object::Ifaces<IFirst, ISecond> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    ~Named() { g_released.push_back(name); }
    std::string name;
};

ozu::objptr_t<Named> MakeNamed(const std::string& name) {
    ozu::objptr_t<Named> object(new ozu::Object<Named, ozu::SimpleObjectFactory>(), false);
    object->name = name;
    return object;
}

// The parent has an object of its own for ISecond and, under key 7, for IFirst.
class Parent : public vorn_test::FakeLocator {
public:
    // own is initialised before this body runs, so it can be offered here. Without a key the
    // parent knows ISecond only.
    Parent() { Offer<ISecond>(own.get()).Offer<IFirst>(own.get(), 7); }
    ozu::objptr_t<Named> own = MakeNamed("parent's");
};

TEST(QelServiceLocator, AnswersItsOwnAndPassesTheRestToItsParent) {
    Parent parent;
    ozu::objptr_t<qel::QelServiceLocator> locator(
        new ozu::Object<qel::QelServiceLocator, ozu::SimpleObjectFactory>(&parent), false);
    const auto component = MakeNamed("component");
    ASSERT_EQ(locator->Register<IFirst>(component.get()), ozu::sOk);
    EXPECT_EQ(locator->Register<IFirst>(component.get()), ozu::eAlreadyExists);

    ozu::objptr_t<IFirst> first;
    ASSERT_EQ(ozu::GetInterface(locator, first.Ref()), ozu::sOk);
    EXPECT_EQ(static_cast<Named*>(first.get()), component.get());
    // The locator found its own component first; the parent was not asked at all.
    EXPECT_EQ(parent.Fetches(), 0);

    ozu::objptr_t<ISecond> second;  // not registered here, although the component has it
    ASSERT_EQ(ozu::GetInterface(locator, second.Ref()), ozu::sOk);
    EXPECT_EQ(static_cast<Named*>(second.get()), parent.own.get());

    first.reset();
    ASSERT_EQ(ozu::GetInterface(locator, 7, first.Ref()), ozu::sOk);  // keys belong to the parent
    EXPECT_EQ(static_cast<Named*>(first.get()), parent.own.get());

    ASSERT_EQ(locator->Unregister(ozu::IidOf<IFirst>()), ozu::sOk);
    EXPECT_EQ(locator->Unregister(ozu::IidOf<IFirst>()), ozu::eNotFound);
    first.reset();
    // The parent has IFirst under key 7 only, so once the registration is gone a request without a
    // key finds nothing.
    EXPECT_EQ(ozu::GetInterface(locator, first.Ref()), ozu::eNoInterface);
}

TEST(QelServiceLocator, ReleasesItsComponentsLastFirst) {
    Parent parent;
    g_released.clear();
    {
        ozu::objptr_t<qel::QelServiceLocator> locator(
            new ozu::Object<qel::QelServiceLocator, ozu::SimpleObjectFactory>(&parent), false);
        // The temporary pointer ends with this statement, so from here on the object lives by the
        // locator's reference alone.
        EXPECT_EQ(locator->Register<IFirst>(MakeNamed("first").get()), ozu::sOk);
        EXPECT_EQ(locator->Register<ISecond>(MakeNamed("second").get()), ozu::sOk);
        EXPECT_TRUE(g_released.empty());  // the locator owns them
    }
    EXPECT_EQ(g_released, (std::vector<std::string>{"second", "first"}));
}

}  // namespace
