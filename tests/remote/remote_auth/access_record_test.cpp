/*
 * Checks how a connection's credential is set from its peer and how the access checks answer from
 * it. Authorize fills an AccessRecord from the peer's process, user and group ids and the client
 * kind; AccessAuthorizerProxy reads that record to decide on roles, to pass on the credential and
 * to judge the initiator a client claims. Some tests write the credential by hand to try a role
 * directly, others run Authorize and search the trace it leaves.
 */
#include "remote/remote_auth/access_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ozu/trace/recording_tracer.h"

namespace qel::remote {
namespace {

// Takes the roles as a plain integer, so a test can pass 0 or a combination. User is 2 and Auditor
// 4, so the two together arrive as 6.
UserCred Cred(std::uint32_t roles) {
    UserCred cred;
    cred.uid = 1000;
    cred.userName = u"alice";
    cred.pid = 4242;
    cred.role = static_cast<Role::Type>(roles);
    return cred;
}

std::string Joined(const ozu::RecordingTracer& tracer) {
    std::string text;
    for (const auto& line : tracer.Lines()) {
        // Gives each line as level, colon, text and newline, such as "300:Error in ...". The
        // newline lets a search pin the end of a message.
        text += std::to_string(line.level) + ":" + line.text + "\n";
    }
    return text;
}

TEST(AccessAuthorizerTest, ChecksByRoleTable) {
    const struct {
        const char* what;
        bool authorized;
        std::uint32_t roles;
        bool admin, user, auditor, auditorOrUser;
    } cases[] = {
        {"never authorized", false, 0, false, false, false, false},
        {"no role", true, 0, false, false, false, false},
        {"admin", true, Role::Admin, true, true, true, true},
        {"user", true, Role::User, false, true, false, true},
        {"auditor", true, Role::Auditor, false, false, true, true},
        {"user and auditor", true, Role::User | Role::Auditor, false, true, true, true},
        {"admin and user", true, Role::Admin | Role::User, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccessRecord record;
        // The first row leaves the credential empty, which is a different state from a credential
        // with role 0; both must be refused everywhere.
        if (c.authorized) {
            record.cred = Cred(c.roles);
        }
        const AccessAuthorizerProxy proxy(&record);
        EXPECT_EQ(proxy.AdminAccess(), c.admin);
        EXPECT_EQ(proxy.UserAccess(), c.user);
        EXPECT_EQ(proxy.AuditorAccess(), c.auditor);
        EXPECT_EQ(proxy.AuditorOrUserAccess(), c.auditorOrUser);
    }
}

TEST(AccessAuthorizerTest, DeniedCheckTracesItsMessage) {
    // The denial text follows the result with no space between, as in "(Access denied)Admin access
    // required", and the rows have to keep that.
    const struct {
        Access access;
        const char* line;
    } cases[] = {
        {Access::Admin,
         "(AdminAccess()),(OZU_SUCCEEDED(_result)) failed: result = 0x80000045 (Access denied)Admin access "
         "required"},
        {Access::User,
         "(UserAccess()),(OZU_SUCCEEDED(_result)) failed: result = 0x80000045 (Access denied)User access "
         "required"},
        {Access::Auditor,
         "(AuditorAccess()),(OZU_SUCCEEDED(_result)) failed: result = 0x80000045 (Access denied)Auditor "
         "access required"},
        {Access::AuditorOrUser,
         "(AuditorOrUserAccess()),(OZU_SUCCEEDED(_result)) failed: result = 0x80000045 (Access "
         "denied)Auditor or user access required"},
    };
    AccessRecord record;
    record.cred = Cred(0);
    // The proxy works on the record's address, so the auditor's credential stored after the loop
    // counts without a new proxy.
    const AccessAuthorizerProxy proxy(&record);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new tracer for each check, so that exactly one line is expected each time.
        ozu::RecordingTracer tracer;
        EXPECT_EQ(proxy.CheckAccess(&tracer, c.access), ozu::eAccessDenied);
        ASSERT_EQ(tracer.Lines().size(), 1u);
        EXPECT_EQ(tracer.Lines()[0].level, ozu::eTraceError);
        // Only a part of the line has to match; it may carry other text around the message.
        EXPECT_NE(tracer.Lines()[0].text.find(c.line), std::string::npos) << tracer.Lines()[0].text;
    }
    // An auditor passes its own check silently.
    record.cred = Cred(Role::Auditor);
    ozu::RecordingTracer tracer;
    EXPECT_EQ(proxy.CheckAccess(&tracer, Access::AuditorOrUser), ozu::sOk);
    EXPECT_TRUE(tracer.Lines().empty());
}

TEST(AccessAuthorizerTest, ForwardedCredentialIsTheConnectionsOwn) {
    AccessRecord record;
    record.cred = Cred(Role::User);
    const AccessAuthorizerProxy proxy(&record);
    ASSERT_TRUE(proxy.GetUserCred().has_value());
    // Comparing addresses shows that the proxy hands out the record's own credential and not a
    // copy.
    EXPECT_EQ(&proxy.GetUserCred(), &record.cred);
    EXPECT_EQ(proxy.GetUserCred()->uid, 1000u);
}

TEST(AccessRecordTest, TraceFormOfCredential) {
    ozu::RecordingTracer tracer;
    OZU_TRACE(&tracer, ozu::eTraceDebug, Cred(Role::User));
    ASSERT_EQ(tracer.Lines().size(), 1u);
    EXPECT_EQ(tracer.Lines()[0].text, "uid:1000, username: alice, pid: 4242, role: 2");
}

TEST(AccessRecordTest, UnknownUserGetsNoRole) {
    ozu::RecordingTracer tracer;
    AccessRecord record;
    // The fields are pid, uid and gid in that order. The uid is 4294967280 in decimal, as the
    // trace below prints it, and the test needs a system where no account has it.
    const ucred peer{321, 0xFFFFFFF0u, 77};
    record.Authorize(peer, ClientKind::ControlTool, &tracer);
    EXPECT_EQ(record.peer.pid, 321);
    EXPECT_EQ(record.peer.gid, 77u);
    // A failed lookup still leaves a credential, with the uid and pid but with no name and no
    // role.
    ASSERT_TRUE(record.cred.has_value());
    EXPECT_EQ(record.cred->uid, 0xFFFFFFF0u);
    EXPECT_TRUE(record.cred->userName.empty());
    EXPECT_EQ(record.cred->pid, 321);
    EXPECT_EQ(record.cred->role, Role::Type{});
    const std::string trace = Joined(tracer);
    EXPECT_NE(trace.find("300:Error in GetUserInfo for 4294967280\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("800:AccessAuthorizer: uid:4294967280, username: , pid: 321, role: 0, access:\n"),
              std::string::npos)
        << trace;
    // This check admits an administrator, a user or an auditor, so its refusal means that none of
    // the roles is held.
    EXPECT_FALSE(AccessAuthorizerProxy(&record).AuditorOrUserAccess());
}

TEST(AccessRecordTest, RootInNoProductGroupIsAdmin) {
    ozu::RecordingTracer tracer;
    AccessRecord record;
    record.Authorize(ucred{1, 0, 0}, ClientKind::ControlTool, &tracer);
    ASSERT_TRUE(record.cred.has_value());
    // Holds only where the system names uid 0 root.
    EXPECT_EQ(record.cred->userName, ozu::types::string16_t(u"root"));
    EXPECT_EQ(record.cred->role, Role::Admin);
    const std::string trace = Joined(tracer);
    // The role is 1, the administrator's alone, yet the access list names all three, since an
    // administrator passes the user and auditor checks too.
    EXPECT_NE(
        trace.find(
            "800:AccessAuthorizer: uid:0, username: root, pid: 1, role: 1, access: Admin User Auditor\n"),
        std::string::npos)
        << trace;
}

TEST(AccessRecordTest, AuthorizeReplacesAnEarlierCredential) {
    ozu::RecordingTracer tracer;
    AccessRecord record;
    // Starts from an administrator and another client kind, so anything left over from before
    // Authorize would show in the checks below.
    record.cred = Cred(Role::Admin);
    record.clientKind = ClientKind::TelvoAgent;
    record.Authorize(ucred{5, 0xFFFFFFF0u, 5}, ClientKind::Gui, &tracer);
    EXPECT_EQ(record.cred->role, Role::Type{});
    EXPECT_EQ(record.cred->uid, 0xFFFFFFF0u);
    EXPECT_EQ(record.clientKind, ClientKind::Gui);
}

// Only the administration network agent speaks for the security center; any other connection's change
// is a user's, whatever kind it claims.
TEST(AccessAuthorizerTest, TheClaimedInitiatorKindHoldsForTheNetworkAgentOnly) {
    using types::Initiator;
    const struct {
        ClientKind kind;
        bool agent;
    } clients[] = {
        {ClientKind::TelvoAgent, true},     {ClientKind::ControlTool, false}, {ClientKind::Gui, false},
        {ClientKind::EndpointAgent, false}, {ClientKind::MorletTool, false},  {ClientKind::Other, false},
    };
    for (const auto& client : clients) {
        SCOPED_TRACE(static_cast<int>(client.kind));
        AccessRecord record;
        // The role is the administrator's for every client, so only the client kind can make a
        // difference.
        record.cred = Cred(Role::Admin);
        record.clientKind = client.kind;
        const AccessAuthorizerProxy proxy(&record);
        EXPECT_EQ(proxy.FromNetworkAgent(), client.agent);
        for (const Initiator::Type claimed :
             {Initiator::SecurityCenter, Initiator::User, Initiator::Product, Initiator::Scheduler}) {
            // A claim of Scheduler stays Scheduler from TelvoAgent but becomes User from Gui.
            EXPECT_EQ(proxy.InitiatorKindOf(claimed), client.agent ? claimed : Initiator::User);
        }
    }
    // A proxy without a record must answer false here rather than fail.
    EXPECT_FALSE(AccessAuthorizerProxy(nullptr).FromNetworkAgent());
}

TEST(AccessAuthorizerTest, TheConnectionUserIsTheCredentialsIdAndName) {
    AccessRecord record;
    record.cred = Cred(Role::Admin);
    // The proxy is a temporary that ends with this statement; the user is kept by value and
    // outlives it.
    const ozu::optional_t<UserInfo> user = AccessAuthorizerProxy(&record).GetConnectionUser();
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->uid, 1000u);
    EXPECT_EQ(user->name, ozu::types::string16_t(u"alice"));
}

}  // namespace
}  // namespace qel::remote
