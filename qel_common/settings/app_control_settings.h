#pragma once

// Settings of the application control task ("AppControl"): the mode and whether rules apply, the
// application categories (files, folders and hashes each included or excluded), and two rule lists
// that name categories. A change to the allow-list mode with rules applied needs the user's explicit
// acceptance. Defaults are those of a new task. Plain values; one thread at a time.

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

struct AppControlCategory {
    ozu::types::string16_t name;
    ozu::types::vector_t<ozu::types::string16_t> includeFileNames;  // absolute paths
    ozu::types::vector_t<ozu::types::string16_t> includeFolders;    // absolute paths
    ozu::types::vector_t<ozu::types::string8_t> includeHashes;
    ozu::types::vector_t<ozu::types::string16_t> excludeFileNames;
    ozu::types::vector_t<ozu::types::string16_t> excludeFolders;
    ozu::types::vector_t<ozu::types::string8_t> excludeHashes;
};

struct AppControlRule {
    ozu::types::string16_t category;  // the name of an AppControlCategory, or "GoldenImage"
};

struct AppControlSettings {
    qel::types::AppControlMode::Type appControlMode = qel::types::AppControlMode::DenyList;
    qel::types::AppControlRulesAction::Type appControlRulesAction =
        qel::types::AppControlRulesAction::ApplyRules;
    ozu::types::vector_t<AppControlCategory> categories;
    ozu::types::vector_t<AppControlRule> rules1;
    ozu::types::vector_t<AppControlRule> rules2;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::AppControlCategory> {
    using T = qel::settings::AppControlCategory;
    static constexpr ozu::types::serid_t kId = 0x3C5A0007;
    static constexpr const char* kName = "qel::settings::AppControlCategory";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, name, "Name"),
                                               OZU_META_NAMED_FIELD(T, includeFileNames, "IncludeFileNames"),
                                               OZU_META_NAMED_FIELD(T, includeFolders, "IncludeFolders"),
                                               OZU_META_NAMED_FIELD(T, includeHashes, "IncludeHashes"),
                                               OZU_META_NAMED_FIELD(T, excludeFileNames, "ExcludeFileNames"),
                                               OZU_META_NAMED_FIELD(T, excludeFolders, "ExcludeFolders"),
                                               OZU_META_NAMED_FIELD(T, excludeHashes, "ExcludeHashes")};
};

template <>
struct ozu::meta::Described<qel::settings::AppControlRule> {
    using T = qel::settings::AppControlRule;
    static constexpr ozu::types::serid_t kId = 0x3C5A0008;
    static constexpr const char* kName = "qel::settings::AppControlRule";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, category, "Category")};
};

template <>
struct ozu::meta::Described<qel::settings::AppControlSettings> {
    using T = qel::settings::AppControlSettings;
    static constexpr ozu::types::serid_t kId = 0x471C26B1;
    static constexpr const char* kName = "qel::settings::AppControlSettings";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, appControlMode, "AppControlMode"),
                   OZU_META_NAMED_FIELD(T, appControlRulesAction, "AppControlRulesAction"),
                   OZU_META_NAMED_FIELD(T, categories, "Categories"),
                   OZU_META_NAMED_FIELD(T, rules1, "Rules1"), OZU_META_NAMED_FIELD(T, rules2, "Rules2")};
};
