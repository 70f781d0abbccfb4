#pragma once

// A program that a protection task trusts, named by the absolute path of its executable. A plain
// value; one thread at a time.

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/settings/scan_scope.h"

namespace qel::settings {

struct TrustedProgram {
    ozu::types::string8_t programPath;
};

// A program trusted inside one part of the file system: what it opens under path, of a name that one
// of the masks matches, is not scanned on access.
struct TrustedProgramExclusion {
    TrustedProgram program;
    ozu::types::string8_t path;
    Masks area_mask;
};

// The scope of the on-access scan: its areas and exclusions, then the programs it trusts, each in a
// scope of its own.
struct ScanScopeWithTrustedPrograms {
    ScanScope scanScope;
    ozu::types::vector_t<TrustedProgramExclusion> trustedPrograms;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::TrustedProgram> {
    using T = qel::settings::TrustedProgram;
    static constexpr ozu::types::serid_t kId = 0x3C5A000B;
    static constexpr const char* kName = "qel::settings::TrustedProgram";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, programPath, "ProgramPath")};
};

template <>
struct ozu::meta::Described<qel::settings::TrustedProgramExclusion> {
    using T = qel::settings::TrustedProgramExclusion;
    static constexpr ozu::types::serid_t kId = 0x3C5A0020;
    static constexpr const char* kName = "qel::settings::TrustedProgramExclusion";
    static constexpr auto kFields =
        std::tuple{OZU_META_BASE_PART(T, program), OZU_META_NAMED_FIELD(T, path, "Path"),
                   OZU_META_NAMED_FIELD(T, area_mask, "AreaMask")};
};

template <>
struct ozu::meta::Described<qel::settings::ScanScopeWithTrustedPrograms> {
    using T = qel::settings::ScanScopeWithTrustedPrograms;
    static constexpr ozu::types::serid_t kId = 0x3C5A0021;
    static constexpr const char* kName = "qel::settings::ScanScopeWithTrustedPrograms";
    static constexpr auto kFields = std::tuple{OZU_META_BASE_PART(T, scanScope),
                                               OZU_META_NAMED_FIELD(T, trustedPrograms, "TrustedPrograms")};
};
