/*
 * Gathers the program-wide options in one aggregate whose member initialisers supply the starting
 * values, so a default-constructed object is already complete. The Described specialisation below
 * the struct pairs each member with the text name it goes by outside the code and gives the type a
 * numeric id. The two halves are tied only by hand, so a new option needs both a member and an
 * entry in kFields.
 */
#pragma once

// The application settings, stored in appSettings.xml: tracing, the events store, the interceptor's
// mode, the paths the protection reads, the proxy and the cloud network. Defaults are those of a new
// installation. A plain value; one thread at a time.

#include <cstdint>

#include "install/install_paths.h"
#include "ozu/meta/describe.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

// A reference to the constant in the install paths, not a second copy, so the default follows any
// change made there.
inline constexpr auto& kDefaultEventsStoragePath = install::kEventsDatabase;

struct AppSettings {
    qel::types::TraceLevel::Type traceLevel = qel::types::TraceLevel::None;
    // Join is asked for char16_t because this path is a 16-bit string, while eventsStoragePath
    // below is 8-bit and takes the constant's c_str() directly.
    ozu::types::string16_t traceFolder{install::Join<char16_t>(install::kLogDir, "/").text};
    uint32_t traceMaxFileCount = 5;
    // The unit is MiB, so code that compares with a size in bytes must convert first: 500 is
    // 524,288,000 bytes.
    uint64_t traceMaxFileSize = 500;  // MiB
    ozu::types::string8_t eventsStoragePath{kDefaultEventsStoragePath.c_str()};
    uint32_t maxEventsNumber = 500000;
    qel::types::InterceptorProtectionMode::Type interceptorProtectionMode =
        qel::types::InterceptorProtectionMode::Block;
    bool useSyslog = false;
    ozu::types::string8_t sambaConfigPath{"/etc/samba/smb.conf"};
    ozu::types::string8_t nfsExportPath{"/etc/exports"};
    uint32_t blockFilesGreaterMaxFileNamePath = 4096;
    bool useMDR = false;
    bool useProxy = false;
    // Starts empty, which fits useProxy being off; switching useProxy on does not fill it.
    ozu::types::string16_t proxyServer;  // URL, user information included
    Masks excludedMountPoints;
    Masks memScanExcludedProgramPaths;
    qel::types::IxaUsage::Type useIXA = qel::types::IxaUsage::No;
    uint32_t limitNumberOfScanFileTasks = 0;  // one-off file scans alive at once, 0: no limit
};

}  // namespace qel::settings

// Stands outside namespace qel because a specialisation must be declared in a namespace that
// encloses its template, and it must be visible before the first use of Described for this type.
template <>
struct ozu::meta::Described<qel::settings::AppSettings> {
    using T = qel::settings::AppSettings;
    static constexpr ozu::types::serid_t kId = 0x6009A125;
    static constexpr const char* kName = "qel::settings::AppSettings";
    static constexpr auto kFields = std::tuple{
        OZU_META_NAMED_FIELD(T, traceLevel, "TraceLevel"),
        OZU_META_NAMED_FIELD(T, traceFolder, "TraceFolder"),
        OZU_META_NAMED_FIELD(T, traceMaxFileCount, "TraceMaxFileCount"),
        OZU_META_NAMED_FIELD(T, traceMaxFileSize, "TraceMaxFileSize"),
        OZU_META_NAMED_FIELD(T, eventsStoragePath, "EventsStoragePath"),
        OZU_META_NAMED_FIELD(T, maxEventsNumber, "MaxEventsNumber"),
        OZU_META_NAMED_FIELD(T, interceptorProtectionMode, "InterceptorProtectionMode"),
        OZU_META_NAMED_FIELD(T, useSyslog, "UseSyslog"),
        OZU_META_NAMED_FIELD(T, sambaConfigPath, "SambaConfigPath"),
        OZU_META_NAMED_FIELD(T, nfsExportPath, "NfsExportPath"),
        OZU_META_NAMED_FIELD(T, blockFilesGreaterMaxFileNamePath, "BlockFilesGreaterMaxFileNamePath"),
        OZU_META_NAMED_FIELD(T, useMDR, "UseMDR"),
        OZU_META_NAMED_FIELD(T, useProxy, "UseProxy"),
        OZU_META_NAMED_FIELD(T, proxyServer, "ProxyServer"),
        OZU_META_NAMED_FIELD(T, excludedMountPoints, "ExcludedMountPoints"),
        OZU_META_NAMED_FIELD(T, memScanExcludedProgramPaths, "MemScanExcludedProgramPaths"),
        OZU_META_NAMED_FIELD(T, useIXA, "UseIXA"),
        OZU_META_NAMED_FIELD(T, limitNumberOfScanFileTasks, "LimitNumberOfScanFileTasks")};
};
