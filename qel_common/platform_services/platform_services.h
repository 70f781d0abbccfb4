#pragma once

// The platform components that the service's maintenance tools reach through the service locator: the
// kernel interceptor, the service manager's settings of the platform's services, the agreements manager
// and the value provider of the update target. Implementations accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/types/result_codes.h"

// The on-access interceptor in the kernel.
class IKernelInterceptor : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xC9945354);

    // The longest path, in bytes, of a file that is examined; files with longer paths are blocked.
    virtual result_t SetMaxPathSize(uint32_t maxPathSize) = 0;

protected:
    ~IKernelInterceptor() = default;
};

// The settings of the platform's services, one structure for each service class, kept by the service
// manager in its settings database. Every successful write raises the class's revision, so that a writer
// can tell that another one wrote between its read and its write.
class IServiceManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x36D8AA31);

    // The write flag of stored settings: they are kept in the settings database and survive a restart
    // once flushed.
    static constexpr uint32_t kStoreSettings = 1;

    // Fills the structure that settings points at (which names its type and owns nothing) with the
    // class's settings and gives their revision. A class without stored settings leaves the structure as
    // it is. 0x80000103 when the stored settings are of another type.
    virtual result_t ReadServiceSettings(uint32_t serviceClassId, ozu::any_struct_t* settings,
                                         uint32_t* revision) = 0;
    // Stores the structure as the class's settings when revision is still the class's revision; else
    // 0xA6430004 (qel::eServiceSettingsChanged) and nothing changes.
    virtual result_t WriteServiceSettings(uint32_t serviceClassId, uint32_t flags,
                                          ozu::any_struct_t* settings, uint32_t revision) = 0;
    // Writes the settings database to its file.
    virtual result_t FlushSettings() = 0;

protected:
    ~IServiceManager() = default;
};

// The updater's target of this installation, a part of the update filter.
class ITargetFilterValueProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xBE40287A);

    virtual result_t GetTargetValue(ozu::types::string16_t& target) = 0;

protected:
    ~ITargetFilterValueProvider() = default;
};

namespace licensing::agreements {

// Whether one agreement is accepted.
struct AcceptanceFact {
    ozu::types::string8_t agreementId;
    uint8_t accepted = 0;  // 1 when accepted
};

class IAgreementsManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x6FB48615);

    // Appends a fact for each agreement that the installation has an answer for.
    virtual result_t GetAllAcceptanceFacts(ozu::types::vector_t<AcceptanceFact>& facts) = 0;

protected:
    ~IAgreementsManager() = default;
};

}  // namespace licensing::agreements

namespace qel::tools {

// The agreements of the cloud reputation network: its statement and its statistics statement, and the
// statement id reported in events for either.
inline constexpr char kIxaRequestsAgreementId[] = "IXARequests";
inline constexpr char kIxaStatisticsAgreementId[] = "IXAStatistics";
inline constexpr char kIxaStatementId[] = "bc076d03-f209-c1db-2e89-8d42707a8461";

}  // namespace qel::tools
