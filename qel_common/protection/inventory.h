#pragma once

// qel::IInventoryInfoProvider: the applications that the last inventory scan found on the host.
// Implementations accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/system/datetime/posix/datetime.h"

namespace qel {

using ApplicationId = std::uint64_t;

// The file formats an application is reported with.
namespace file_format {
inline constexpr std::uint32_t kUnknown = 0;
inline constexpr std::uint32_t kElfExecutable = 0xEA0395B2;
inline constexpr std::uint32_t kScript = 0x8940E804;
}  // namespace file_format

struct ApplicationInfo {
    ApplicationId id = 0;  // 1 on, in the order of the inventory
    ozu::types::string16_t path;
    ozu::types::string16_t hash;  // SHA-256 of the file, 64 lower-case hexadecimal digits
    std::uint32_t fileFormat = file_format::kUnknown;
    ozu::types::vector_t<ozu::types::string16_t> categories;
    std::uint64_t size = 0;  // bytes
};

struct ApplicationList {
    ozu::datetime_t inventoryTime = 0;  // when the inventory was taken; 0: never
    ozu::types::vector_t<ApplicationInfo> applications;
};

class IInventoryInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xF6C789EB);

    virtual result_t GetApplicationList(ApplicationList& list) const = 0;
    // 0x8000004C for an id the inventory does not hold.
    virtual result_t GetApplicationInfo(const ApplicationId& id, ApplicationInfo& info) const = 0;
    // The ids of at most count applications from the first'th on (0 is the first).
    virtual result_t GetApplicationIdList(std::uint64_t first, std::uint64_t count,
                                          ozu::types::vector_t<long unsigned int>& ids) const = 0;

protected:
    ~IInventoryInfoProvider() = default;
};

}  // namespace qel
