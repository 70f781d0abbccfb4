#pragma once

// The change list of every settings change: the structure id of the record it is meant for, dotted
// setting names with their value texts in the order they were given, an optional list of coded
// texts, the replace flag (the lists it names replace the record's, item by item) and the explicit-acceptance
// flag (the user confirmed a change that needs it). A plain value: copies are deep; one thread at a time.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"

namespace qel::settings {

struct SettingsChange {
    ozu::types::string8_t name;  // Section.Key, ScanScope.item_0.Path, ...
    ozu::types::string8_t value;
};

struct SettingsCodedText {
    uint32_t code = 0;
    ozu::types::string8_t text;
};

struct SettingsChangeList {
    ozu::types::serid_t serId = 0;  // 0: not set
    ozu::types::vector_t<SettingsChange> changes;
    ozu::optional_t<ozu::types::vector_t<SettingsCodedText>> codedTexts;
    bool replace = false;
    bool explicitAccept = false;
};

// Empty when it has no changes and no coded texts.
inline bool IsEmpty(const SettingsChangeList& list) noexcept {
    return list.changes.empty() && !list.codedTexts.has_value();
}

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::SettingsChange> {
    static constexpr ozu::types::serid_t kId = 0x5C1A7E21;
    static constexpr const char* kName = "qel::settings::SettingsChange";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(qel::settings::SettingsChange, name),
                                               OZU_META_FIELD(qel::settings::SettingsChange, value)};
};

template <>
struct ozu::meta::Described<qel::settings::SettingsCodedText> {
    static constexpr ozu::types::serid_t kId = 0x5C1A7E22;
    static constexpr const char* kName = "qel::settings::SettingsCodedText";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(qel::settings::SettingsCodedText, code),
                                               OZU_META_FIELD(qel::settings::SettingsCodedText, text)};
};

template <>
struct ozu::meta::Described<qel::settings::SettingsChangeList> {
    static constexpr ozu::types::serid_t kId = 0x5C1A7E23;
    static constexpr const char* kName = "qel::settings::SettingsChangeList";
    static constexpr auto kFields =
        std::tuple{OZU_META_FIELD(qel::settings::SettingsChangeList, serId),
                   OZU_META_FIELD(qel::settings::SettingsChangeList, changes),
                   OZU_META_FIELD(qel::settings::SettingsChangeList, codedTexts),
                   OZU_META_FIELD(qel::settings::SettingsChangeList, replace),
                   OZU_META_FIELD(qel::settings::SettingsChangeList, explicitAccept)};
};
