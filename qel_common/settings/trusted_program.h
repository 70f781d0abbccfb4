#pragma once

// A program that a protection task trusts, named by the absolute path of its executable. A plain
// value; one thread at a time.

#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct TrustedProgram {
    ozu::types::string8_t programPath;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::TrustedProgram> {
    using T = qel::settings::TrustedProgram;
    static constexpr ozu::types::serid_t kId = 0x3C5A000B;
    static constexpr const char* kName = "qel::settings::TrustedProgram";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, programPath, "ProgramPath")};
};
