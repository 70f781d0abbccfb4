/*
 * Checks how UserRoleProvider turns a connection's access record into a role or a refusal. Each
 * case fills a record, asks a provider built on it, and compares the result and the role; the
 * trace of all cases is examined at the end.
 */
#include "remote/userrole_provider/user_role_provider.h"

#include <gtest/gtest.h>

#include "ozu/trace/recording_tracer.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"

namespace qel::remote {
namespace {

// Supplies the IObject methods the base leaves open. The counts are constants because each
// provider lives on the stack.
class Provider final : public UserRoleProvider {
public:
    using UserRoleProvider::UserRoleProvider;
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    result_t QueryInterface(ozu::iid_t, void**) override { return ozu::eNoInterface; }
};

TEST(UserRoleProviderTest, AnswersTheConnectionsOwnRoleBits) {
    const struct {
        const char* what;
        bool authorized;
        // Held as a plain number, so that combined bits such as Admin | Auditor fit without a
        // cast.
        std::uint32_t role;
        result_t result;
    } cases[] = {
        {"admin", true, Role::Admin, ozu::sOk},
        {"auditor", true, Role::Auditor, ozu::sOk},
        {"admin and auditor", true, Role::Admin | Role::Auditor, ozu::sOk},
        {"user and auditor", true, Role::User | Role::Auditor, ozu::sOk},
        {"no role", true, 0, ozu::eAccessDenied},
        {"never authorized", false, 0, ozu::eAccessDenied},
    };
    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeLocator locator;
    locator.Offer<ozu::IAllocator>(&allocator);
    locator.Offer<ozu::ITracer>(&tracer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccessRecord record;
        // Otherwise cred stays unset, which is a different state from a cred whose role is 0. Both
        // are refused.
        if (c.authorized) {
            UserCred cred;
            cred.uid = 1000;
            cred.role = static_cast<Role::Type>(c.role);
            record.cred = cred;
        }
        const Provider provider(&locator, &record);
        // A marker value that shows whether the call wrote to role.
        auto role = static_cast<Role::Type>(0x40);
        EXPECT_EQ(provider.GetCurrentUserRole(role), c.result);
        EXPECT_EQ(role, OZU_SUCCEEDED(c.result) ? c.role : 0x40u) << "a refusal leaves role as it was";
    }
    const auto lines = tracer.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text,
              "virtual result_t qel::remote::UserRoleProvider::GetCurrentUserRole(qel::Role::Type&) const");
    // The last line is an error because the last case is a refusal. A succeeding case added at the
    // end would break this check.
    EXPECT_NE(
        lines.back().text.find("(AuditorOrUserAccess()),(OZU_SUCCEEDED(_result)) failed: result = 0x80000045 "
                               "(Access denied)Auditor or user access required"),
        std::string::npos);
}

}  // namespace
}  // namespace qel::remote
