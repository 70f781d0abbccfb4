#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "ozu/exceptions/exceptions.h"
#include "ozu/object/module_lock.h"
#include "remote_actions/certificates/add_certificate.h"
#include "remote_actions/certificates/get_certificates_list.h"
#include "remote_actions/certificates/remove_certificate.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;

struct Maker {
    const char* name;
    std::function<ozu::objptr_t<IAction>(ozu::IServiceLocator*)> create;
};

const Maker kMakers[] = {
    {"add", [](ozu::IServiceLocator* locator) { return AddCertificate::Create(locator, "ca.pem"); }},
    {"remove", [](ozu::IServiceLocator* locator) { return RemoveCertificate::Create(locator, "AB"); }},
    {"list", [](ozu::IServiceLocator* locator) { return GetCertificatesList::Create(locator); }},
};

// The certificate commands live on the process heap and hold nothing of the locator but its tracer.
TEST(CertificateActionsTest, LiveOnTheHeapWithTheTracer) {
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        vorn_test::ComponentLocator locator;
        const std::uint32_t objects = ozu::GetModuleObjectCount();
        const std::uint32_t tracerReferences = locator.tracer.References();
        {
            ozu::objptr_t<IAction> action = maker.create(&locator);
            EXPECT_EQ(ozu::GetModuleObjectCount(), objects + 1);
            EXPECT_EQ(locator.allocator.m_allocations, 0);
            EXPECT_EQ(locator.tracer.References(), tracerReferences + 1);
            EXPECT_EQ(locator.References(), 0u);

            void* view = nullptr;
            EXPECT_EQ(action->QueryInterface(ozu::IidOf<IAction>(), &view), ozu::sOk);
            EXPECT_EQ(view, action.get());
            action->Release();
            EXPECT_EQ(action->QueryInterface(ozu::IidOf<IParser>(), &view), ozu::eNoInterface);
        }
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
        EXPECT_EQ(locator.tracer.References(), tracerReferences);
    }
}

TEST(CertificateActionsTest, ALocatorWithoutATracerMakesNone) {
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        vorn_test::ComponentLocator locator;
        locator.Refuse<ozu::ITracer>(ozu::eAccessDenied);
        const std::uint32_t objects = ozu::GetModuleObjectCount();
        try {
            maker.create(&locator);
            ADD_FAILURE() << "created";
        } catch (const ozu::GetInterfaceException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
            EXPECT_EQ(e.InterfaceId(), ozu::IidOf<ozu::ITracer>());
        }
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
    }
}

}  // namespace
