#pragma once
// The patch manifest of an installed version: an ini text naming the patch, its release, its versions,
// the packages to install and, per interface language, the texts shown to the user. Plain records and
// a stateless reader: any thread.

#include <cstdint>
#include <istream>
#include <map>
#include <string>

#include "ozu/guid/guid.h"
#include "ozu/rtl/result.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/types/enums.h"

namespace qel::supervisor {

// The texts of one interface language.
struct PatchLocalization {
    std::uint32_t LocaleId = 0;
    std::string ProductName;
    std::string PatchName;
    std::string InfoText;
    std::string InfoURL;
    std::string PluginDownloadURL;
};

struct PatchManifest {
    ozu::guid_t PatchId;
    ozu::datetime_t ReleaseTime = 0;
    qel::types::PatchImportance::Type Importance = qel::types::PatchImportance::Normal;
    std::string ProductVersion;
    std::string PolicyVersion = "10.1.0.0";
    std::string PluginVersion;
    // ProductVersion up to its last dot and after it; without a dot the whole text and nothing.
    std::string ProductVersionPrefix;
    std::string ProductBuild;
    std::int32_t ApprovalRequired = 0;  // 0 no, 1 yes
    // By language code, for the supported interface languages that have a section.
    std::map<std::string, PatchLocalization> Localizations;
    std::string PackageName;
    std::string GuiPackageName;
};

}  // namespace qel::supervisor

namespace qel::tools {

// Reads the manifest text into `record`, field by field in place. 0 when all of it was read;
// 0x80000076 for text that is not ini, a required key missing or a value of the wrong form;
// 0x8000004B for any other failure (a malformed PatchId, a release time outside the calendar). A
// failed read leaves the fields read before the failure filled. Never throws.
result_t ParsePatchManifest(std::istream& manifest, supervisor::PatchManifest& record) noexcept;

}  // namespace qel::tools
