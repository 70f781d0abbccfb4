#pragma once

// qel::IDeviceListProvider: the devices connected to the host as device control knows them.
// Implementations accept calls from any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel {

using DeviceItemId = std::uint64_t;
using DeviceItemIdList = ozu::types::vector_t<DeviceItemId>;

struct DeviceItem {
    types::DeviceClass::Type deviceClass{};
    types::DeviceBus::Type bus{};
    ozu::types::string16_t id;
    ozu::types::string16_t name;
    ozu::types::string16_t vendor;
    ozu::types::string16_t model;
    ozu::types::string16_t serialNumber;
    ozu::types::string16_t description;
    bool systemDrive = false;
    ozu::types::string8_t path;
    ozu::types::string8_t driver;
};

class IDeviceListProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x4B32CD65);

    virtual result_t GetDeviceList(DeviceItemIdList& devices) = 0;
    // 0x8000004C for an id that names no device.
    virtual result_t GetDeviceInfo(const DeviceItemId& device, DeviceItem& item) = 0;

protected:
    ~IDeviceListProvider() = default;
};

}  // namespace qel
