#pragma once
// The statements an administrator has accepted, as the agreements file keeps them: the section
// AcceptedAgreement with the identifier lists IxaaId (the cloud reputation network's statements) and
// PatchId (kept as read). The launcher's ReadIni and WriteIni read and write the record whole; a
// write leaves nothing else in the file. A plain value for one thread.

#include <string_view>

#include <boost/property_tree/ptree_fwd.hpp>

#include "supervisor/utils/utils.h"

namespace qel::supervisor {

// The cloud reputation network's statement that consent accepts.
inline constexpr std::string_view kIxaStatementId = "bc076d03-f209-c1db-2e89-8d42707a8461";

class AcceptedAgreements {
public:
    // Replaces both sets by the tree's lists (identifiers that do not parse are dropped silently) and
    // clears Changed.
    void FromTree(const boost::property_tree::ptree& tree);
    // Both lists, IxaaId first; an empty set leaves its key out.
    void ToTree(boost::property_tree::ptree& tree) const;

    // Adds the identifier and logs "IxaaId <text> added" when it is new. Throws std::runtime_error
    // "Bad guid syntax" for a text that is no identifier.
    void AddIxaaId(std::string_view text);
    // Throws as AddIxaaId.
    bool IsIxaaAccepted(std::string_view text) const;
    // Takes the other record's identifiers in too.
    void Merge(const AcceptedAgreements& other);

    // Whether an operation added an identifier since the last FromTree.
    bool Changed() const noexcept { return m_changed; }
    const GuidSet& IxaaIds() const noexcept { return m_ixaaIds; }
    const GuidSet& PatchIds() const noexcept { return m_patchIds; }

private:
    GuidSet m_ixaaIds;
    GuidSet m_patchIds;
    bool m_changed = false;
};

}  // namespace qel::supervisor
