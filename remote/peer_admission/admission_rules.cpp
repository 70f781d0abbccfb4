#include "remote/peer_admission/admission_rules.h"

#include <algorithm>

#include "qel_common/tools/product_paths/known_executables.h"

namespace qel::remote {

ClientKind ClientKindOf(const ozu::types::string8_t& exePath) {
    if (exePath.empty()) {
        return ClientKind::Other;
    }
    if (tools::IsTelvoAgentPath(exePath)) {
        return ClientKind::TelvoAgent;
    }
    if (tools::IsMorletToolPath(exePath)) {
        return ClientKind::MorletTool;
    }
    if (tools::IsEndpointAgentPath(exePath)) {
        return ClientKind::EndpointAgent;
    }
    if (tools::IsGuiPath(exePath)) {
        return ClientKind::Gui;
    }
    if (tools::IsControlToolPath(exePath)) {
        return ClientKind::ControlTool;
    }
    return ClientKind::Other;
}

void CountConnection(ConnectionsStatistics& statistics, std::uint32_t uid, bool admin,
                     ClientKind kind) noexcept {
    if (uid == 0 && kind == ClientKind::EndpointAgent) {
        ++statistics.fromRootMdrAgent;
    } else if (uid == 0 && kind == ClientKind::TelvoAgent) {
        ++statistics.fromRootUxtelvo;
    } else if (admin) {
        ++statistics.fromAdmins;
        if (kind == ClientKind::Gui) {
            ++statistics.fromAdminGui;
        } else if (kind == ClientKind::MorletTool) {
            ++statistics.fromAdminMorletTools;
        }
    } else {
        ++statistics.fromUsers;
        ++statistics.fromUserOfUid[uid];
    }
}

KindDecision DecideByKind(ClientKind kind, std::uint32_t uid, bool admin,
                          const ConnectionsStatistics& statistics,
                          const OzuRemoteAuthSettings& settings) noexcept {
    using Outcome = KindDecision::Outcome;
    const auto refuse = [](const char* expression, const char* message) {
        return KindDecision{Outcome::Refuse, message, expression};
    };
    const auto admit = [](const char* text) { return KindDecision{Outcome::Admit, text, nullptr}; };
    const bool withinUserLimit = statistics.fromUsers < settings.userUdsLimit;
    static constexpr char kUserLimitCheck[] = "connectionsStatistics.fromUsers < m_settings.userUdsLimit";
    static constexpr char kUserLimitReached[] = "Uds limit for non-Admins is reached";
    // So that one user cannot take every slot of the others.
    const bool withinOwnShare = statistics.FromUser(uid) < std::max(1u, settings.userUdsLimit / 2);
    static constexpr char kOwnShareCheck[] =
        "connectionsStatistics.FromUser(cred.uid) < std::max(1u, m_settings.userUdsLimit / 2)";
    static constexpr char kOwnShareReached[] = "Uds limit for one non-Admin user is reached";

    switch (kind) {
        case ClientKind::TelvoAgent:
            if (uid != 0) {
                return refuse("cred.uid == 0", "Block non-root uxtelvo connection.");
            }
            if (statistics.fromRootUxtelvo != 0) {
                return refuse("connectionsStatistics.fromRootUxtelvo == 0",
                              "Uds limit is reached. Block one more connection from Uxtelvo");
            }
            return admit("Allow uxtelvo ");
        case ClientKind::MorletTool:
            if (!admin && uid != 0) {
                return refuse("(groupsContext.IsAdmin(cred.uid) || cred.uid == 0)",
                              "Block non-root connection from Morlet tools");
            }
            if (statistics.fromAdminMorletTools >= 2) {
                return refuse("connectionsStatistics.fromAdminMorletTools < 2",
                              "Morlet tool connections limit is reached");
            }
            return admit("Allow Morlet tool ");
        case ClientKind::EndpointAgent:
            if (uid != 0) {
                return refuse("cred.uid == 0", "Block non-root connection from MdrAgent");
            }
            if (statistics.fromRootMdrAgent != 0) {
                return refuse("connectionsStatistics.fromRootMdrAgent == 0",
                              "Uds limit is reached. Block one more connection from MdrAgent");
            }
            return admit("Allow MDR agent ");
        case ClientKind::Gui:
            if (admin) {
                // An administrator's GUI gets in whenever no administrator GUI is connected.
                if (statistics.fromAdmins >= settings.adminUdsLimit && statistics.fromAdminGui != 0) {
                    return refuse(
                        "(connectionsStatistics.fromAdmins < m_settings.adminUdsLimit) || (0 == "
                        "connectionsStatistics.fromAdminGui)",
                        "Admin uds limit is reached");
                }
                return admit("Allow admin gui ");
            }
            if (!withinUserLimit) {
                return refuse(kUserLimitCheck, kUserLimitReached);
            }
            return withinOwnShare ? admit("Allow non-Admin gui ") : refuse(kOwnShareCheck, kOwnShareReached);
        case ClientKind::ControlTool:
        case ClientKind::Other:
            break;
    }
    if (admin) {
        return statistics.fromAdmins < settings.adminUdsLimit
                   ? KindDecision{Outcome::WithinLimit, nullptr, nullptr}
                   : KindDecision{Outcome::RefuseQuiet, "Admin uds limit is reached", nullptr};
    }
    if (!withinUserLimit) {
        return refuse(kUserLimitCheck, kUserLimitReached);
    }
    return withinOwnShare ? KindDecision{Outcome::WithinLimit, nullptr, nullptr}
                          : refuse(kOwnShareCheck, kOwnShareReached);
}

}  // namespace qel::remote
