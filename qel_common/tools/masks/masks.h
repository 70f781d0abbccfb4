#pragma once

// Names and paths tested against masks of the settings (exclusions, scan areas). Stateless; any
// thread may call these.

#include "ozu/containers/vector.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace qel::tools {

using MaskList = ozu::types::vector_t<ozu::types::string8_t>;

// 0 when `name` matches `mask` (WildcardMatch, no flags), ozu::eFail otherwise.
result_t MatchMask(const ozu::types::string8_t& mask, const ozu::types::string8_t& name) noexcept;
// 0 when any of `names` matches `mask`, ozu::eFail otherwise (also for an empty list).
result_t MatchMaskAny(const ozu::types::string8_t& mask, const MaskList& names) noexcept;
// True when one of `masks`, tried in list order, matches the whole `name` (MatchMask); false for an empty
// list.
bool MatchesAnyMask(const ozu::types::string8_t& name, const MaskList& masks) noexcept;
// MatchMaskAny with a mask that does not begin with "/" read as rooted: "tmp/*" as "/tmp/*".
result_t MatchRootedMaskAny(const ozu::types::string8_t& mask, const MaskList& names);
// Whether a mask taken from settings can be used. Every mask can: the matcher has no invalid pattern.
bool IsValidMask(const ozu::types::string8_t& mask) noexcept;

}  // namespace qel::tools
