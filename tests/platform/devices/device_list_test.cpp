/*
 * Tests the device list against a small imitation of sysfs that the fixture writes under the temp
 * directory. One value comes from the real machine: the device number of "/", which the tree gives
 * to a partition so that its disk counts as the system drive. The test asks for the ids, fetches
 * each item by its id, and checks the items by their textual ids. It then lists again to see that
 * the ids hold.
 */
#include "platform/devices/device_list.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace platform {
namespace {

namespace fs = std::filesystem;
using qel::types::DeviceBus;
using qel::types::DeviceClass;

// A small device tree: a disk whose partition holds the system drive, a removable drive on USB, a
// loop device, a USB printer, a hub and an interface.
class DeviceListTest : public ::testing::Test {
protected:
    DeviceListTest() {
        struct stat root {};
        ::stat("/", &root);
        // Written as "major:minor", the form in which sysfs gives a device number.
        const std::string system =
            std::to_string(major(root.st_dev)) + ":" + std::to_string(minor(root.st_dev));
        const fs::path devices = m_tree / "devices";
        Write(devices / "pci0/ata1/sda/removable", "0");
        // The disk has a number of its own, different from the one its partition gets on the next
        // line, so the system drive can only be recognised through the partition.
        Write(devices / "pci0/ata1/sda/dev", "259:99");
        Write(devices / "pci0/ata1/sda/sda1/dev", system);
        // The trailing blanks, and the newline that Write adds, must be gone from the name: "Fast
        // Disk" is expected.
        Write(devices / "pci0/ata1/sda/device/model", "Fast Disk   ");
        Write(devices / "pci0/ata1/sda/device/vendor", "ACME");
        fs::create_directories(devices / "drivers/sd");
        // The driver's name is the last part of the link's target, here "sd".
        fs::create_directory_symlink(devices / "drivers/sd", devices / "pci0/ata1/sda/device/driver");
        // Two facts decide this drive: removable is 1, and its path runs through usb1. The path of
        // sda has no USB part, so its bus is expected to be unknown.
        Write(devices / "pci0/usb1/1-2/sdb/removable", "1");
        Write(devices / "pci0/usb1/1-2/sdb/dev", "8:16");
        Write(devices / "virtual/loop0/dev", "7:0");
        fs::create_directories(m_tree / "block");
        // As in sysfs, block holds links into the device tree. The name block/sdb says nothing of
        // a bus; that shows only in the path the link leads to.
        fs::create_directory_symlink(devices / "pci0/ata1/sda", m_tree / "block/sda");
        fs::create_directory_symlink(devices / "pci0/usb1/1-2/sdb", m_tree / "block/sdb");
        fs::create_directory_symlink(devices / "virtual/loop0", m_tree / "block/loop0");
        const fs::path usb = m_tree / "bus/usb/devices";
        // Maps a device's folder to its attribute files and their values. Class 07 is the printer
        // and 09 the hub, while "1-3:1.0" has an interface class and no device class.
        for (const auto& [name, values] : std::map<std::string, std::map<std::string, std::string>>{
                 {"1-3",
                  {{"bDeviceClass", "07"},
                   {"product", "Printer"},
                   {"manufacturer", "Inky"},
                   {"idVendor", "04b8"},
                   {"idProduct", "0005"},
                   {"busnum", "1"},
                   {"devnum", "4"}}},
                 {"usb1", {{"bDeviceClass", "09"}}},
                 {"1-3:1.0", {{"bInterfaceClass", "07"}}}}) {
            for (const auto& [file, value] : values) {
                Write(usb / name / file, value);
            }
        }
        EXPECT_EQ(CreateDeviceList({m_tree.string(), "/"}, m_devices.Ref()), ozu::sOk);
    }
    ~DeviceListTest() override { fs::remove_all(m_tree); }

    // Creates the missing parents, so the order of the calls does not matter, and ends the value
    // with a newline as sysfs does.
    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text << "\n";
    }

    const fs::path m_tree = fs::temp_directory_path() / ("device_tree." + std::to_string(getpid()));
    ozu::objptr_t<qel::IDeviceListProvider> m_devices;
};

TEST_F(DeviceListTest, DrivesAndUsbDevicesWithTheSystemDriveMarked) {
    qel::DeviceItemIdList ids;
    ASSERT_EQ(m_devices->GetDeviceList(ids), ozu::sOk);
    // The three are sda, sdb and the printer at 1-3.
    ASSERT_EQ(ids.size(), 3u) << "the loop device, the hub and the interface are no devices";
    // Keyed by textual id, because the test assumes nothing about the order or values of the
    // numeric ids. A missing device makes at() throw, which fails the test.
    std::map<std::u16string, qel::DeviceItem> items;
    for (const qel::DeviceItemId id : ids) {
        qel::DeviceItem item;
        ASSERT_EQ(m_devices->GetDeviceInfo(id, item), ozu::sOk);
        items.emplace(std::u16string(item.id.view()), item);
    }
    const qel::DeviceItem& disk = items.at(u"sda");
    EXPECT_EQ(disk.deviceClass, DeviceClass::HardDrive);
    EXPECT_EQ(disk.bus, DeviceBus::UnknownBus);
    EXPECT_EQ(disk.name, ozu::types::string16_t(u"Fast Disk"));
    EXPECT_EQ(disk.path, ozu::types::string8_t("/dev/sda"));
    EXPECT_EQ(disk.driver, ozu::types::string8_t("sd"));
    EXPECT_TRUE(disk.systemDrive);
    const qel::DeviceItem& stick = items.at(u"sdb");
    EXPECT_EQ(stick.deviceClass, DeviceClass::RemovableDrive);
    EXPECT_EQ(stick.bus, DeviceBus::USB);
    EXPECT_FALSE(stick.systemDrive);
    // The id joins idVendor, idProduct and the name of the device's folder, as
    // vendor:product@folder.
    const qel::DeviceItem& printer = items.at(u"04b8:0005@1-3");
    EXPECT_EQ(printer.deviceClass, DeviceClass::Printer);
    EXPECT_EQ(printer.bus, DeviceBus::USB);
    EXPECT_EQ(printer.name, ozu::types::string16_t(u"Printer"));
    EXPECT_EQ(printer.vendor, ozu::types::string16_t(u"Inky"));
    // busnum 1 and devnum 4, each padded to three digits.
    EXPECT_EQ(printer.path, ozu::types::string8_t("/dev/bus/usb/001/004"));

    qel::DeviceItemIdList again;
    ASSERT_EQ(m_devices->GetDeviceList(again), ozu::sOk);
    EXPECT_EQ(again, ids) << "ids stay while the devices do";
    qel::DeviceItem none;
    // Flipping the lowest bit gives a number next to a real id, which must not be taken for a
    // device.
    EXPECT_EQ(m_devices->GetDeviceInfo(ids[0] ^ 1, none), ozu::eNotFound);
}

}  // namespace
}  // namespace platform
