#pragma once

// qel::IAppInfoProvider: the application's state in one record, as the application-information and
// status commands print it. Implementations accept calls from any thread.

#include <array>
#include <cstdint>

#include "localization/tr_message.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"

namespace qel {

// Framework times (ozu::datetime_t) count 100-ns ticks since 1601-01-01 UTC.
struct AppInfo {
    struct ComponentState {
        bool running = false;
        std::uint32_t state = 0;  // 1 available; 4 to 10 the reason it is not; anything else unknown
    };

    // The protection components, in the order they are reported.
    enum Component : std::uint32_t {
        FileMonitoring,
        ContainerMonitoring,
        IntegrityMonitoring,
        Firewall,
        EncryptionGuard,
        WebThreatProtection,
        DeviceControl,
        RemovableDrivesScan,
        NetworkThreatProtection,
        SystemWatcher,
        AppControl,
        kComponentCount = 12,  // the last one is not reported
    };

    TrMessage name;
    ozu::types::string8_t version = "3.3.99.50";
    ozu::datetime_t basesUpdateTime = 0;
    std::int64_t fullScanTime = 0;  // POSIX seconds; 0: never
    std::uint32_t ixaState = 0;     // 0 off, 1 extended, 2 basic
    std::uint32_t basesLoaded = 0;
    ozu::datetime_t basesReleaseTime = 0;
    std::uint32_t updateState = 0;
    ozu::types::string8_t updateVersion;
    bool rebootRequired = false;
    ozu::types::string8_t restartCommand;
    std::uint32_t storageSizeMode = 1;  // 0 limited, 1 unlimited
    std::uint32_t storageFillPercent = 0;
    std::uint32_t storageTtlMode = 1;  // 0 objects expire, 1 no time limit
    ozu::datetime_t storageNextDeletionTime = 0;
    bool storageEmpty = true;
    std::uint32_t policyState = 0;  // 0 none, 1 managed by the administration server
    std::array<ComponentState, kComponentCount> components{};
    bool crashDumpGenerated = false;
    ozu::datetime_t installationTime = 0;  // 0 when the installation date is not known
};

class IAppInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x679B17DC);

    virtual result_t GetAppInfo(AppInfo& info) const = 0;

protected:
    ~IAppInfoProvider() = default;
};

}  // namespace qel
