/*
 * Calls the admission rules directly on tables of cases, with no socket, process or file set up.
 * The decision test hands DecideByKind a client kind, a uid, an admin flag and the connections
 * already open, then compares the outcome and both of its texts. The counting test goes the other
 * way: CountConnection adds one connection to fresh counters, which must match the expected ones.
 * Both tables build their statistics with the same positional helper, so the order of its
 * parameters matters to every row. The texts are compared in full, so rewording a message or a
 * condition in the rules breaks rows here.
 */
#include "remote/peer_admission/admission_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::remote {
namespace {

using Outcome = KindDecision::Outcome;
// The user limit comes first, the admin limit second. The rows sit on both sides of the bounds
// these give: 99 and 100 for users, 39 and 40 for admins, and 49 and 50 for one user's half of the
// user slots.
constexpr OzuRemoteAuthSettings kLimits{100, 40};

// ownUser: of users, those of uid 1000.
ConnectionsStatistics Stats(std::uint32_t users, std::uint32_t admins, std::uint32_t adminGui = 0,
                            std::uint32_t morlet = 0, std::uint32_t uxtelvo = 0, std::uint32_t mdr = 0,
                            std::uint32_t ownUser = 0) {
    ConnectionsStatistics s;
    // With no own connections given, the uid gets no entry at all, so those rows also depend on
    // FromUser coping with a uid that has none.
    if (ownUser != 0) {
        s.fromUserOfUid[1000] = ownUser;
    }
    // The own connections are not added to the total; a row states both. Stats(60, 0, 0, 0, 0, 0,
    // 49) means 60 user connections, 49 of them held by uid 1000.
    s.fromUsers = users;
    s.fromAdmins = admins;
    s.fromAdminGui = adminGui;
    s.fromAdminMorletTools = morlet;
    s.fromRootUxtelvo = uxtelvo;
    s.fromRootMdrAgent = mdr;
    return s;
}

// Each refusal has a neighbouring row that differs in the deciding value. An admin gui with 40
// admins open still enters while no admin gui is open, and with one open it enters only below the
// limit, at 39. The shell tool row with both faults, a plain user and two tools open, fixes the
// order of the checks: the text must be the one about the user.
TEST(AdmissionRulesTest, DecisionByKindUidAndOpenConnections) {
    const struct {
        const char* what;
        ClientKind kind;
        std::uint32_t uid;
        // Separate from the uid because neither follows from the other: one row has uid 0 without
        // the admin role, others have uid 1000 with it.
        bool admin;
        ConnectionsStatistics stats;
        Outcome outcome;
        // Admit texts end in a space, ready for something to be appended. WithinLimit comes with
        // no text, as it is not yet an admission.
        std::string text;
        // Filled for Refuse alone; RefuseQuiet has a text but no expression.
        std::string expression;
    } cases[] = {
        {"root network agent", ClientKind::TelvoAgent, 0, true, Stats(0, 0), Outcome::Admit, "Allow uxtelvo ",
         ""},
        {"second root network agent", ClientKind::TelvoAgent, 0, true, Stats(0, 0, 0, 0, 1), Outcome::Refuse,
         "Uds limit is reached. Block one more connection from Uxtelvo",
         "connectionsStatistics.fromRootUxtelvo == 0"},
        {"network agent run by an admin who is not root", ClientKind::TelvoAgent, 1000, true, Stats(0, 0),
         Outcome::Refuse, "Block non-root uxtelvo connection.", "cred.uid == 0"},
        {"shell tool of an admin", ClientKind::MorletTool, 1000, true, Stats(0, 5, 0, 1), Outcome::Admit,
         "Allow Morlet tool ", ""},
        {"shell tool of root not admin", ClientKind::MorletTool, 0, false, Stats(0, 0), Outcome::Admit,
         "Allow Morlet tool ", ""},
        {"third shell tool", ClientKind::MorletTool, 1000, true, Stats(0, 2, 0, 2), Outcome::Refuse,
         "Morlet tool connections limit is reached", "connectionsStatistics.fromAdminMorletTools < 2"},
        {"shell tool of a user, checked before the limit", ClientKind::MorletTool, 1000, false,
         Stats(0, 0, 0, 2), Outcome::Refuse, "Block non-root connection from Morlet tools",
         "(groupsContext.IsAdmin(cred.uid) || cred.uid == 0)"},
        {"root endpoint agent", ClientKind::EndpointAgent, 0, true, Stats(0, 40), Outcome::Admit,
         "Allow MDR agent ", ""},
        {"second endpoint agent", ClientKind::EndpointAgent, 0, true, Stats(0, 0, 0, 0, 0, 1),
         Outcome::Refuse, "Uds limit is reached. Block one more connection from MdrAgent",
         "connectionsStatistics.fromRootMdrAgent == 0"},
        {"endpoint agent not root", ClientKind::EndpointAgent, 7, true, Stats(0, 0), Outcome::Refuse,
         "Block non-root connection from MdrAgent", "cred.uid == 0"},
        {"admin gui at the admin limit without another admin gui", ClientKind::Gui, 1000, true, Stats(0, 40),
         Outcome::Admit, "Allow admin gui ", ""},
        {"admin gui at the admin limit with an admin gui", ClientKind::Gui, 1000, true, Stats(0, 40, 1),
         Outcome::Refuse, "Admin uds limit is reached",
         "(connectionsStatistics.fromAdmins < m_settings.adminUdsLimit) || (0 == "
         "connectionsStatistics.fromAdminGui)"},
        {"admin gui below the limit with an admin gui", ClientKind::Gui, 1000, true, Stats(0, 39, 1),
         Outcome::Admit, "Allow admin gui ", ""},
        {"user gui", ClientKind::Gui, 1000, false, Stats(99, 40), Outcome::Admit, "Allow non-Admin gui ", ""},
        {"user gui at the user limit", ClientKind::Gui, 1000, false, Stats(100, 0), Outcome::Refuse,
         "Uds limit for non-Admins is reached", "connectionsStatistics.fromUsers < m_settings.userUdsLimit"},
        {"admin control tool", ClientKind::ControlTool, 0, true, Stats(100, 39), Outcome::WithinLimit, "",
         ""},
        {"admin control tool at the admin limit", ClientKind::ControlTool, 0, true, Stats(0, 40),
         Outcome::RefuseQuiet, "Admin uds limit is reached", ""},
        {"admin other program at the admin limit", ClientKind::Other, 1000, true, Stats(0, 40),
         Outcome::RefuseQuiet, "Admin uds limit is reached", ""},
        {"user control tool", ClientKind::ControlTool, 1000, false, Stats(99, 40), Outcome::WithinLimit, "",
         ""},
        {"user other program at the user limit", ClientKind::Other, 1000, false, Stats(100, 0),
         Outcome::Refuse, "Uds limit for non-Admins is reached",
         "connectionsStatistics.fromUsers < m_settings.userUdsLimit"},
        {"user holding one less than half of the user slots", ClientKind::ControlTool, 1000, false,
         Stats(60, 0, 0, 0, 0, 0, 49), Outcome::WithinLimit, "", ""},
        {"user holding half of the user slots", ClientKind::ControlTool, 1000, false,
         Stats(60, 0, 0, 0, 0, 0, 50), Outcome::Refuse, "Uds limit for one non-Admin user is reached",
         "connectionsStatistics.FromUser(cred.uid) < std::max(1u, m_settings.userUdsLimit / 2)"},
        {"gui of a user holding half of the user slots", ClientKind::Gui, 1000, false,
         Stats(50, 0, 0, 0, 0, 0, 50), Outcome::Refuse, "Uds limit for one non-Admin user is reached",
         "connectionsStatistics.FromUser(cred.uid) < std::max(1u, m_settings.userUdsLimit / 2)"},
        {"admin with many connections of other users", ClientKind::ControlTool, 1000, true,
         Stats(0, 39, 0, 0, 0, 0, 50), Outcome::WithinLimit, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const KindDecision decision = DecideByKind(c.kind, c.uid, c.admin, c.stats, kLimits);
        EXPECT_EQ(decision.outcome, c.outcome);
        // A null pointer counts as empty here, so a row with "" accepts either. The table side is
        // a std::string, which makes this a comparison of contents and not of addresses.
        EXPECT_EQ(decision.text ? decision.text : "", c.text);
        EXPECT_EQ(decision.expression ? decision.expression : "", c.expression);
    }
}

// Root's two agents go into counters of their own and leave fromAdmins at 0, so they use up no
// admin slot. The gui and the shell tool of an admin raise two counters, the general one and their
// own. An agent kind without root gets no special counter: it counts as an admin or a user like
// other programs.
TEST(AdmissionRulesTest, EachOpenConnectionCountsWhereItsKindAndUidPutIt) {
    const struct {
        const char* what;
        std::uint32_t uid;
        bool admin;
        ClientKind kind;
        ConnectionsStatistics expected;
    } cases[] = {
        {"root endpoint agent", 0, true, ClientKind::EndpointAgent, Stats(0, 0, 0, 0, 0, 1)},
        {"root network agent", 0, true, ClientKind::TelvoAgent, Stats(0, 0, 0, 0, 1, 0)},
        {"network agent of an admin who is not root", 1000, true, ClientKind::TelvoAgent, Stats(0, 1)},
        {"admin gui", 1000, true, ClientKind::Gui, Stats(0, 1, 1)},
        {"admin shell tool", 0, true, ClientKind::MorletTool, Stats(0, 1, 0, 1)},
        {"admin control tool", 0, true, ClientKind::ControlTool, Stats(0, 1)},
        {"admin other program", 1000, true, ClientKind::Other, Stats(0, 1)},
        {"user gui", 1000, false, ClientKind::Gui, Stats(1, 0)},
        {"user endpoint agent", 1000, false, ClientKind::EndpointAgent, Stats(1, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionsStatistics counted;
        CountConnection(counted, c.uid, c.admin, c.kind);
        EXPECT_EQ(counted.fromUsers, c.expected.fromUsers);
        EXPECT_EQ(counted.fromAdmins, c.expected.fromAdmins);
        EXPECT_EQ(counted.fromAdminGui, c.expected.fromAdminGui);
        EXPECT_EQ(counted.fromAdminMorletTools, c.expected.fromAdminMorletTools);
        EXPECT_EQ(counted.fromRootUxtelvo, c.expected.fromRootUxtelvo);
        EXPECT_EQ(counted.fromRootMdrAgent, c.expected.fromRootMdrAgent);
        // One connection was counted, so the uid's own number equals the user total: 1 for a user,
        // 0 for an admin or root, whose connections are not held against a per-user share.
        EXPECT_EQ(counted.FromUser(c.uid), c.expected.fromUsers) << "counted for its own uid too";
    }
}

TEST(AdmissionRulesTest, PathsOfNoKnownClientAreOther) {
    // The last path begins with the control tool's full path, so matching by prefix instead of the
    // whole path would fail here.
    for (const char* path :
         {"", "/usr/bin/true", "/no/such/file", "/opt/orvanel/vorn/bin/vorn-control-copy"}) {
        EXPECT_EQ(ClientKindOf(path), ClientKind::Other) << path;
    }
}

}  // namespace
}  // namespace qel::remote
