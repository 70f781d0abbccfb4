#pragma once

// Scan-path and exclusion edits of a scan task's settings, as the control tool's --add-path,
// --del-path, --add-exclusion and --del-exclusion options give them, in the order given. A plain
// value; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/settings_tools/settings_change_list.h"

namespace qel::settings {

struct ScanSettingsChange {
    enum Kind : uint32_t { ScanPath = 1, Exclusion = 2 };
    enum Action : uint32_t { Add = 1, Delete = 2 };

    uint32_t kind = ScanPath;
    uint32_t action = Add;
    ozu::types::string8_t value;  // the path
};

using ScanSettingsChangeList = ozu::types::vector_t<ScanSettingsChange>;

// The edits travel as the coded texts of a change list, one per edit: the code is kind * 0x100 + action,
// the text the value.
inline ozu::types::vector_t<SettingsCodedText> ToCodedTexts(const ScanSettingsChangeList& edits) {
    ozu::types::vector_t<SettingsCodedText> texts;
    for (const ScanSettingsChange& edit : edits) {
        texts.push_back({edit.kind * 0x100 + edit.action, edit.value});
    }
    return texts;
}

inline ScanSettingsChangeList FromCodedTexts(const ozu::types::vector_t<SettingsCodedText>& texts) {
    ScanSettingsChangeList edits;
    for (const SettingsCodedText& text : texts) {
        edits.push_back({text.code / 0x100, text.code % 0x100, text.text});
    }
    return edits;
}

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ScanSettingsChange> {
    using T = qel::settings::ScanSettingsChange;
    static constexpr ozu::types::serid_t kId = 0x2A6B3C05;
    static constexpr const char* kName = "qel::settings::ScanSettingsChange";
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(T, kind), OZU_META_FIELD(T, action), OZU_META_FIELD(T, value)};
};
