#pragma once
// The platform's device list (qel::IDeviceListProvider), read from the kernel's device tree at every
// call: the block devices (disks, removable and optical drives; the drive that holds "/" marked as the
// system drive) and the USB devices other than hubs. A device's id is a hash of its place in the tree,
// the same from one call to the next while the device stays. Any thread may call it.

#include <string>

#include "ozu/object/object.h"
#include "qel_common/protection/devices.h"

namespace platform {

struct DeviceTree {
    std::string sysfs = "/sys";
    std::string systemPath = "/";  // the system drive is the one that holds it
};

class DeviceList : public ozu::object::Ifaces<qel::IDeviceListProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit DeviceList(DeviceTree tree);

    result_t GetDeviceList(qel::DeviceItemIdList& devices) override;
    result_t GetDeviceInfo(const qel::DeviceItemId& device, qel::DeviceItem& item) override;

private:
    const DeviceTree m_tree;
};

result_t CreateDeviceList(DeviceTree tree, qel::IDeviceListProvider** out);

}  // namespace platform
