/*
 * Gives both scan tasks their settings as plain values with defaults, and ties the fields to the
 * names they have outside the code. Each task record embeds the common scan part and a scope by
 * value, and the on-access constructor then changes a few of the common defaults. The descriptions
 * at the end take the embedded parts in as base parts, so the settings of a task read as one flat
 * list of names. A new setting therefore takes two edits: the member, and its row in the
 * description of the same structure.
 */
#pragma once

// Settings of the scan tasks: the common scan part and the on-access (OAS) and on-demand (ODS) scan
// records. Plain values; one thread at a time.

#include <cstdint>

#include "ozu/meta/describe.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/settings/trusted_program.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

// What every scan does with the objects it meets; defaults are those of an on-demand scan.
struct ScanSettings {
    // A default changed in this structure changes for both tasks, except for the four that the
    // OASSettings constructor sets itself.
    bool scanArchived = true;
    bool scanSfxArchived = true;
    bool scanMailBases = false;
    bool scanPlainMail = false;
    uint64_t timeLimit = 0;  // seconds per object, 0: none
    uint64_t sizeLimit = 0;  // megabytes per object, 0: none
    qel::types::Action::Type firstAction = qel::types::Action::Recommended;
    qel::types::Action::Type secondAction = qel::types::Action::Skip;
    bool reportCleanObjects = false;
    bool reportPackedObjects = false;
    bool reportUnprocessedObjects = false;
    bool useIChecker = true;
    uint32_t objectsScanMode = 1;
    // Switch and list are separate fields, here and for the threats below: filling the list leaves
    // the switch off.
    bool useExcludeMasks = false;
    Masks excludeMasks;
    bool useExcludeThreats = false;
    Masks excludeThreats;
    bool useAnalyzer = true;
    qel::types::HeuristicLevel::Type heuristicLevel = qel::types::HeuristicLevel::Recommended;
};

// On-access scan settings (task type "OAS").
struct OASSettings {
    // Runs after the member initializers and so overrides what ScanSettings gave: timeLimit goes
    // from 0, no limit, to 60 seconds and secondAction from Skip to Block, while sizeLimit stays
    // 0.
    OASSettings() {
        scan.scanArchived = false;
        scan.scanSfxArchived = false;
        scan.timeLimit = 60;
        scan.secondAction = qel::types::Action::Block;
    }

    ScanSettings scan;
    // Adds the trusted programs to the areas and exclusions; the plain ScanScope in ODSSettings
    // has no such list.
    ScanScopeWithTrustedPrograms scope;
    qel::types::ScanByAccessType::Type scanByAccessType = qel::types::ScanByAccessType::SmartCheck;
    bool blockDuringScan = false;
};

// On-demand scan settings (task type "ODS").
struct ODSSettings {
    // Keeps the defaults of ScanSettings, as this record has no constructor to change them.
    ScanSettings scan;
    ScanScope scope;
    qel::types::ScanPriority::Type scanPriority = qel::types::ScanPriority::Normal;
    bool skipUnchangedFiles = false;
    // By default the task covers files alone; boot sectors, memory and startup objects have to be
    // switched on.
    bool scanFiles = true;
    bool scanBootSectors = false;
    bool scanComputerMemory = false;
    bool scanStartupObjects = false;
    Masks deviceNameMasks;
};

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::ScanSettings> {
    using T = qel::settings::ScanSettings;
    // Must differ from the ids of the other records, because registration fails for an id that
    // another record holds.
    static constexpr ozu::types::serid_t kId = 0x2A6B3C04;
    static constexpr const char* kName = "qel::settings::ScanSettings";
    // The quoted names are independent of the members: renaming a member keeps them, while a
    // changed literal no longer matches settings that use the old name.
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, scanArchived, "ScanArchived"),
                   OZU_META_NAMED_FIELD(T, scanSfxArchived, "ScanSfxArchived"),
                   OZU_META_NAMED_FIELD(T, scanMailBases, "ScanMailBases"),
                   OZU_META_NAMED_FIELD(T, scanPlainMail, "ScanPlainMail"),
                   OZU_META_NAMED_FIELD(T, timeLimit, "TimeLimit"),
                   OZU_META_NAMED_FIELD(T, sizeLimit, "SizeLimit"),
                   OZU_META_NAMED_FIELD(T, firstAction, "FirstAction"),
                   OZU_META_NAMED_FIELD(T, secondAction, "SecondAction"),
                   OZU_META_NAMED_FIELD(T, reportCleanObjects, "ReportCleanObjects"),
                   OZU_META_NAMED_FIELD(T, reportPackedObjects, "ReportPackedObjects"),
                   OZU_META_NAMED_FIELD(T, reportUnprocessedObjects, "ReportUnprocessedObjects"),
                   OZU_META_NAMED_FIELD(T, useIChecker, "UseIChecker"),
                   OZU_META_NAMED_FIELD(T, objectsScanMode, "ObjectsScanMode"),
                   OZU_META_NAMED_FIELD(T, useExcludeMasks, "UseExcludeMasks"),
                   OZU_META_NAMED_FIELD(T, excludeMasks, "ExcludeMasks"),
                   OZU_META_NAMED_FIELD(T, useExcludeThreats, "UseExcludeThreats"),
                   OZU_META_NAMED_FIELD(T, excludeThreats, "ExcludeThreats"),
                   OZU_META_NAMED_FIELD(T, useAnalyzer, "UseAnalyzer"),
                   OZU_META_NAMED_FIELD(T, heuristicLevel, "HeuristicLevel")};
};

template <>
struct ozu::meta::Described<qel::settings::OASSettings> {
    using T = qel::settings::OASSettings;
    static constexpr ozu::types::serid_t kId = 0x0E32DD43;
    static constexpr const char* kName = "qel::settings::OASSettings";
    // The fields of both parts become fields of this record, so the time limit is plain TimeLimit
    // with no component for scan before it. Names must therefore differ across the parts and the
    // rows here.
    static constexpr auto kFields = std::tuple{OZU_META_BASE_PART(T, scan), OZU_META_BASE_PART(T, scope),
                                               OZU_META_NAMED_FIELD(T, scanByAccessType, "ScanByAccessType"),
                                               OZU_META_NAMED_FIELD(T, blockDuringScan, "BlockDuringScan")};
};

template <>
struct ozu::meta::Described<qel::settings::ODSSettings> {
    using T = qel::settings::ODSSettings;
    static constexpr ozu::types::serid_t kId = 0xE81B1607;
    static constexpr const char* kName = "qel::settings::ODSSettings";
    // ScanScope and ExcludedFromScanScope come in through the scope part, although neither has a
    // row here.
    static constexpr auto kFields =
        std::tuple{OZU_META_BASE_PART(T, scan),
                   OZU_META_BASE_PART(T, scope),
                   OZU_META_NAMED_FIELD(T, scanPriority, "ScanPriority"),
                   OZU_META_NAMED_FIELD(T, skipUnchangedFiles, "SkipUnchangedFiles"),
                   OZU_META_NAMED_FIELD(T, scanFiles, "ScanFiles"),
                   OZU_META_NAMED_FIELD(T, scanBootSectors, "ScanBootSectors"),
                   OZU_META_NAMED_FIELD(T, scanComputerMemory, "ScanComputerMemory"),
                   OZU_META_NAMED_FIELD(T, scanStartupObjects, "ScanStartupObjects"),
                   OZU_META_NAMED_FIELD(T, deviceNameMasks, "DeviceNameMasks")};
};
