/*
 * Lists block and USB devices by walking sysfs and turning its small text files and links into
 * device items. Both public calls run the same full scan and keep nothing between them:
 * GetDeviceList returns only the ids, and GetDeviceInfo scans again for the item whose id matches.
 * That works because an id is computed from the device's name in the tree, not from its position
 * in the scan. A missing folder or attribute gives fewer devices or empty fields, not an error.
 */
#include "platform/devices/device_list.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "ozu/text/convert.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::types::DeviceBus;
using qel::types::DeviceClass;

// Pairs an item with the numeric id that callers pass back; item.id is a separate text for display
// or matching by name.
struct Found {
    qel::DeviceItemId id = 0;
    qel::DeviceItem item;
};

// The first line of a file of the tree, without its end of line and trailing blanks; empty when it
// cannot be read.
std::string Attribute(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

ozu::types::string16_t Utf16(const std::string& text) {
    ozu::types::string16_t converted;
    (void)ozu::text::Utf8ToUtf16({text.data(), text.data() + text.size()}, converted, 0);
    return converted;
}

// FNV-1a of the device's place in the tree.
qel::DeviceItemId IdOf(const std::string& place) {
    std::uint64_t hash = 0xCBF29CE484222325;
    for (const unsigned char c : place) {
        // The XOR comes before the multiplication, and the product wraps modulo 2^64. Changing the
        // order or the constants changes the id of each device.
        hash = (hash ^ c) * 0x100000001B3;
    }
    return hash;
}

// The driver link points at the driver's folder, so its last component is the name: a target
// ending in drivers/usb-storage gives usb-storage. A device with no driver bound has no link and
// gives an empty string.
std::string DriverOf(const fs::path& device) {
    std::error_code error;
    const fs::path driver = fs::read_symlink(device / "driver", error);
    return error ? std::string() : driver.filename().string();
}

// Entries under block are links, so the path is resolved first; the real path of a USB drive runs
// through a folder such as /usb1.
bool OnUsb(const fs::path& device) {
    std::error_code error;
    const fs::path real = fs::canonical(device, error);
    return !error && real.string().find("/usb") != std::string::npos;
}

// "major:minor" of a device file of the tree.
bool HoldsDevice(const fs::path& node, dev_t device) {
    const std::string text = Attribute(node / "dev");
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    // std::stoul throws on text that is no number or is out of range; both count as no match.
    try {
        return makedev(std::stoul(text.substr(0, colon)), std::stoul(text.substr(colon + 1))) == device;
    } catch (const std::exception&) {
        return false;
    }
}

void AddBlockDevices(const DeviceTree& tree, std::vector<Found>& found) {
    std::optional<dev_t> system;
    struct stat info {};
    // When this fails, system stays empty and no drive is marked as the system drive.
    if (::stat(tree.systemPath.c_str(), &info) == 0) {
        system = info.st_dev;
    }
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(tree.sysfs) / "block", error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("loop") || name.starts_with("ram") || name.starts_with("zram")) {
            continue;  // made of memory or files, no drive
        }
        Found device;
        // The prefix keeps block and USB names apart in the hash, so equal names in the two
        // folders don't share an id.
        device.id = IdOf("block/" + name);
        qel::DeviceItem& item = device.item;
        // The name is tested first, so sr0 is an optical drive even when its removable attribute
        // reads 1.
        item.deviceClass = name.starts_with("sr")                         ? DeviceClass::OpticalDrive
                           : Attribute(entry.path() / "removable") == "1" ? DeviceClass::RemovableDrive
                                                                          : DeviceClass::HardDrive;
        item.bus = OnUsb(entry.path()) ? DeviceBus::USB : DeviceBus::UnknownBus;
        item.id = Utf16(name);
        const std::string model = Attribute(entry.path() / "device" / "model");
        item.name = Utf16(model.empty() ? name : model);
        item.vendor = Utf16(Attribute(entry.path() / "device" / "vendor"));
        item.model = Utf16(model);
        item.serialNumber = Utf16(Attribute(entry.path() / "device" / "serial"));
        item.path = ("/dev/" + name).c_str();
        item.driver = DriverOf(entry.path() / "device").c_str();
        if (system) {
            // The root may lie on the whole drive or on a partition, so both are tried. With "/"
            // on 8:2, sda at 8:0 does not match, but its subfolder sda2 reads 8:2 and marks sda.
            // The name prefix passes over other subfolders such as queue.
            item.systemDrive = HoldsDevice(entry.path(), *system);
            for (const auto& part : fs::directory_iterator(entry.path(), error)) {
                item.systemDrive = item.systemDrive || (part.path().filename().string().starts_with(name) &&
                                                        HoldsDevice(part.path(), *system));
            }
        }
        found.push_back(std::move(device));
    }
}

// Takes the class code as sysfs prints it, two lowercase hexadecimal digits, and compares it as
// text, so 0B would not match. A code not listed, or an empty one, gives UnknownDevice.
DeviceClass::Type UsbClassOf(const std::string& code) {
    if (code == "07") {
        return DeviceClass::Printer;
    }
    if (code == "03") {
        return DeviceClass::InputDevice;
    }
    if (code == "02") {
        return DeviceClass::Modem;
    }
    if (code == "0b") {
        return DeviceClass::SmartCardReader;
    }
    if (code == "e0") {
        return DeviceClass::BluetoothDevice;
    }
    if (code == "06") {
        return DeviceClass::ImagingDevice;
    }
    return DeviceClass::UnknownDevice;
}

void AddUsbDevices(const DeviceTree& tree, std::vector<Found>& found) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(fs::path(tree.sysfs) / "bus" / "usb" / "devices", error)) {
        const std::string name = entry.path().filename().string();
        // Interfaces carry ":" in their names; a class of 09 is a hub.
        if (name.find(':') != std::string::npos || Attribute(entry.path() / "bDeviceClass") == "09") {
            continue;
        }
        Found device;
        device.id = IdOf("usb/" + name);
        qel::DeviceItem& item = device.item;
        item.deviceClass = UsbClassOf(Attribute(entry.path() / "bDeviceClass"));
        item.bus = DeviceBus::USB;
        // The name after "@" tells two identical devices apart: 1234:5678@1-2 and 1234:5678@1-3
        // differ only in their port.
        item.id = Utf16(Attribute(entry.path() / "idVendor") + ":" + Attribute(entry.path() / "idProduct") +
                        "@" + name);
        const std::string product = Attribute(entry.path() / "product");
        item.name = Utf16(product.empty() ? name : product);
        item.vendor = Utf16(Attribute(entry.path() / "manufacturer"));
        item.model = Utf16(product);
        item.serialNumber = Utf16(Attribute(entry.path() / "serial"));
        const std::string bus = Attribute(entry.path() / "busnum");
        const std::string number = Attribute(entry.path() / "devnum");
        if (!bus.empty() && !number.empty()) {
            char path[32];
            // Numbers are padded to three digits as the device nodes are: bus 1, device 12 gives
            // /dev/bus/usb/001/012.
            std::snprintf(path, sizeof path, "/dev/bus/usb/%03lu/%03lu", std::stoul(bus), std::stoul(number));
            item.path = path;
        }
        item.driver = DriverOf(entry.path()).c_str();
        found.push_back(std::move(device));
    }
}

std::vector<Found> Scan(const DeviceTree& tree) {
    std::vector<Found> found;
    AddBlockDevices(tree, found);
    // A USB drive turns up in both passes, once as a drive and once as a USB device, under
    // different ids.
    AddUsbDevices(tree, found);
    return found;
}

}  // namespace

DeviceList::DeviceList(DeviceTree tree) : m_tree(std::move(tree)) {}

result_t DeviceList::GetDeviceList(qel::DeviceItemIdList& devices) {
    qel::DeviceItemIdList ids;
    for (const Found& device : Scan(m_tree)) {
        ids.push_back(device.id);
    }
    devices = std::move(ids);
    return ozu::sOk;
}

// A device unplugged since its id was listed is no longer in the new scan, which gives eNotFound
// and leaves item untouched.
result_t DeviceList::GetDeviceInfo(const qel::DeviceItemId& device, qel::DeviceItem& item) {
    for (Found& found : Scan(m_tree)) {
        if (found.id == device) {
            item = std::move(found.item);
            return ozu::sOk;
        }
    }
    return ozu::eNotFound;
}

result_t CreateDeviceList(DeviceTree tree, qel::IDeviceListProvider** out) {
    *out = new ozu::Object<DeviceList, ozu::SimpleObjectFactory>(std::move(tree));
    return ozu::sOk;
}

}  // namespace platform
