/*
 * Holds two sets of identifiers and moves them between memory and the tree form of an ini file,
 * noting whether anything was added since the last read. FromTree starts a clean state; AddIxaaId
 * and Merge raise the changed flag, by which a caller can tell whether writing is worthwhile.
 */
#include "supervisor/install_command/accepted_agreements.h"

#include <iterator>

#include <boost/property_tree/ptree.hpp>

#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

constexpr const char* kIxaaIdKey[] = {"AcceptedAgreement", "IxaaId"};
constexpr const char* kPatchIdKey[] = {"AcceptedAgreement", "PatchId"};

// Whether the union added anything to `into`.
bool Unite(GuidSet& into, const GuidSet& from) {
    const std::size_t before = into.size();
    into.insert(from.begin(), from.end());
    return into.size() != before;
}

}  // namespace

// Both lists are read into local sets first, so an exception while reading leaves the record as it
// was.
void AcceptedAgreements::FromTree(const boost::property_tree::ptree& tree) {
    GuidSet ixaaIds;
    GuidSet patchIds;
    ReadGuidSet(tree, kIxaaIdKey, std::size(kIxaaIdKey), ixaaIds);
    ReadGuidSet(tree, kPatchIdKey, std::size(kPatchIdKey), patchIds);
    m_ixaaIds = std::move(ixaaIds);
    m_patchIds = std::move(patchIds);
    m_changed = false;
}

void AcceptedAgreements::ToTree(boost::property_tree::ptree& tree) const {
    WriteGuidSet(tree, kIxaaIdKey, std::size(kIxaaIdKey), m_ixaaIds);
    WriteGuidSet(tree, kPatchIdKey, std::size(kPatchIdKey), m_patchIds);
}

// Adding an identifier that is already in the set neither logs nor raises the flag.
void AcceptedAgreements::AddIxaaId(std::string_view text) {
    if (m_ixaaIds.insert(ozu::GuidFromString(text)).second) {
        LogFormat("IxaaId %1% added", std::string(text));
        m_changed = true;
    }
}

bool AcceptedAgreements::IsIxaaAccepted(std::string_view text) const {
    return m_ixaaIds.count(ozu::GuidFromString(text)) != 0;
}

// Both unions run before the flags are combined; calling Unite inside the `||` would skip the
// second set once the first had grown.
void AcceptedAgreements::Merge(const AcceptedAgreements& other) {
    const bool ixaaAdded = Unite(m_ixaaIds, other.m_ixaaIds);
    const bool patchAdded = Unite(m_patchIds, other.m_patchIds);
    m_changed = m_changed || ixaaAdded || patchAdded;
}

}  // namespace qel::supervisor
