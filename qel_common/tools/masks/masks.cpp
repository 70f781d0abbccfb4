/*
 * Matches names against wildcard masks, singly or across a list, with WildcardMatch deciding each
 * comparison. List searches stop at the first match, and an empty list matches nothing.
 */
#include "qel_common/tools/masks/masks.h"

#include "qel_common/tools/masks/wildcard.h"

namespace qel::tools {

result_t MatchMask(const ozu::types::string8_t& mask, const ozu::types::string8_t& name) noexcept {
    // Every answer but 0 becomes the same failure, so a malformed mask looks like a mismatch.
    return WildcardMatch(mask.c_str(), name.c_str(), 0) == 0 ? ozu::sOk : ozu::eFail;
}

result_t MatchMaskAny(const ozu::types::string8_t& mask, const MaskList& names) noexcept {
    for (const auto& name : names) {
        if (OZU_SUCCEEDED(MatchMask(mask, name))) {
            return ozu::sOk;
        }
    }
    return ozu::eFail;
}

bool MatchesAnyMask(const ozu::types::string8_t& name, const MaskList& masks) noexcept {
    for (const auto& mask : masks) {
        if (OZU_SUCCEEDED(MatchMask(mask, name))) {
            return true;
        }
    }
    return false;
}

result_t MatchRootedMaskAny(const ozu::types::string8_t& mask, const MaskList& names) {
    if (mask.size() == 0 || mask[0] == '/') {
        return MatchMaskAny(mask, names);
    }
    ozu::types::string8_t rooted("/");
    rooted += mask;
    return MatchMaskAny(rooted, names);
}

bool IsValidMask(const ozu::types::string8_t& mask) noexcept {
    // The path is only a sample: 0 and 1, match and mismatch, both count as a valid mask.
    const int answer = WildcardMatch(mask.c_str(), "/dummy/path", kWildcardNoEscape);
    return answer == 0 || answer == 1;
}

}  // namespace qel::tools
