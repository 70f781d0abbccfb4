// The inventory, category and device commands against recording providers: their text and JSON forms,
// the names of codes and conditions, and what an empty answer or a failed device prints.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "ozu/exceptions/exceptions.h"
#include "qel_common/protection/categories.h"
#include "qel_common/protection/devices.h"
#include "qel_common/protection/inventory.h"
#include "remote_actions/inventory/get_app_list.h"
#include "remote_actions/inventory/get_categories.h"
#include "remote_actions/inventory/get_device_list.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;
using app_ctrl::CategoryCondition;
using app_ctrl::CustomCategory;
using app_ctrl::ExpressionNode;
namespace expression = app_ctrl::expression;

// Tests the commands that list applications, categories and devices, using fakes that return
// prepared data with a chosen result code. The application and category commands write to a
// stream, which Printed sets, runs and collects. The device command returns its text in the
// result, so its tests run it directly. Expected texts are compared whole, so padded labels, blank
// lines and the differing forms of an empty answer are all fixed here.
class FakeInventory : public vorn_test::StackObject<qel::IInventoryInfoProvider> {
public:
    result_t GetApplicationList(qel::ApplicationList& out) const override {
        out = list;
        return result;
    }
    result_t GetApplicationInfo(const qel::ApplicationId&, qel::ApplicationInfo&) const override {
        // The command is expected to get by with the list alone; this method and the next exist to
        // complete the interface.
        return ozu::eNotImplemented;
    }
    result_t GetApplicationIdList(std::uint64_t, std::uint64_t,
                                  ozu::types::vector_t<long unsigned int>&) const override {
        return ozu::eNotImplemented;
    }

    qel::ApplicationList list;
    result_t result = ozu::sOk;
};

class FakeCategories : public vorn_test::StackObject<qel::ICategoriesManager> {
public:
    result_t PutCategories(std::uint64_t, const qel::CustomCategoriesList&) override {
        return ozu::eNotImplemented;
    }
    result_t GetCategories(std::uint64_t& revision, app_ctrl::CustomCategoriesList& out) override {
        // The revision does not appear in the expected texts of the categories.
        revision = 7;
        out = categories;
        return result;
    }

    qel::CustomCategoriesList categories;
    result_t result = ozu::sOk;
};

class FakeDevices : public vorn_test::StackObject<qel::IDeviceListProvider> {
public:
    result_t GetDeviceList(qel::DeviceItemIdList& ids) override {
        // The ids are filled in whatever listResult says, so a test can pair a full list with an
        // unusual code.
        for (const auto& device : devices) {
            ids.push_back(device.first);
        }
        return listResult;
    }
    result_t GetDeviceInfo(const qel::DeviceItemId& id, qel::DeviceItem& item) override {
        for (const auto& device : devices) {
            // An id stored without an item is listed but answers "not found", which is how a test
            // makes a single device fail.
            if (device.first == id && device.second) {
                item = *device.second;
                return ozu::sOk;
            }
        }
        return ozu::eNotFound;
    }

    std::vector<std::pair<qel::DeviceItemId, std::optional<qel::DeviceItem>>> devices;
    result_t listResult = ozu::sOk;
};

class InventoryCommandsTest : public ::testing::Test {
protected:
    InventoryCommandsTest() {
        remote.Offer<qel::IInventoryInfoProvider>(&inventory)
            .Offer<qel::ICategoriesManager>(&categories)
            .Offer<qel::IDeviceListProvider>(&devices);
    }

    // What the command printed and returned.
    template <class Command>
    std::string Printed(bool json) {
        // Declared before the action, so the stream outlives the command that writes to it.
        std::ostringstream out;
        const ozu::objptr_t<IAction> action = Command::Create(&local, json);
        // Create hands back the general action type, while SetOutput is called on the concrete
        // command, hence the cast. The output must be set before Exec runs.
        static_cast<Command*>(action.get())->SetOutput(out);
        const qel::CommandResult result = action->Exec(&remote);
        // The text went to the stream, so the result's own text stays empty.
        EXPECT_EQ(result.text, "");
        EXPECT_EQ(result.code, ozu::sOk);
        return out.str();
    }

    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    FakeInventory inventory;
    FakeCategories categories;
    FakeDevices devices;
};

qel::ApplicationInfo Application(const char16_t* path, std::uint32_t format,
                                 ozu::types::vector_t<ozu::types::string16_t> categories) {
    qel::ApplicationInfo application;
    application.path = path;
    application.hash = u"ab12";
    application.fileFormat = format;
    application.categories = std::move(categories);
    return application;
}

TEST_F(InventoryCommandsTest, TheApplicationsAsTextAndJson) {
    EXPECT_EQ(Printed<GetAppList>(false), "") << "an empty inventory prints nothing";
    // The JSON form of an empty inventory is no text at all, not an empty array as for categories.
    EXPECT_EQ(Printed<GetAppList>(true), "");

    inventory.list.inventoryTime = 133500000000000000;
    // The three formats print as Executable, Script and Unknown, in that order. An application
    // without categories still gets its line, with empty brackets.
    inventory.list.applications = {Application(u"/usr/bin/ls", 0xEA0395B2, {u"Tools", u"Core"}),
                                   Application(u"/opt/run.sh", 0x8940E804, {}),
                                   Application(u"/data/blob", 0, {})};
    // The date comes from the same formatter the printers offer, because a local time depends on
    // the time zone of the machine that runs the test.
    EXPECT_EQ(
        Printed<GetAppList>(false),
        "Inventory date and time: " + qel::control::LocalDateTimeText(inventory.list.inventoryTime) +
            "\nNumber of applications: 3\n\n"
            "Path:       /usr/bin/ls\nHash:       ab12\nType:       Executable\nCategories: [Tools, Core]\n\n"
            "Path:       /opt/run.sh\nHash:       ab12\nType:       Script\nCategories: []\n\n"
            "Path:       /data/blob\nHash:       ab12\nType:       Unknown\nCategories: []\n\n");

    // One application is enough for the JSON form. It leaves out the date and the count, keeps the
    // padding and colon of the text labels inside its keys, and sorts the keys by name.
    inventory.list.applications.resize(1);
    EXPECT_EQ(Printed<GetAppList>(true),
              "[\n"
              "   {\n"
              "      \"Categories: \" : [ \"Tools\", \"Core\" ],\n"
              "      \"Hash:       \" : \"ab12\",\n"
              "      \"Path:       \" : \"/usr/bin/ls\",\n"
              "      \"Type:       \" : \"Executable\"\n"
              "   }\n"
              "]\n\n");
}

ozu::guid_t Stepped() {
    ozu::guid_t guid;
    for (std::size_t i = 0; i < guid.bytes.size(); ++i) {
        // Bytes 0x00, 0x11 and so on up to 0xFF. No two are equal, so a swapped byte order would
        // show in the printed text.
        guid.bytes[i] = static_cast<std::uint8_t>(i * 0x11);
    }
    return guid;
}

// Fields other than the tag keep their defaults, and the tests set those that the kind of node
// needs.
ExpressionNode Node(std::uint32_t tag) {
    ExpressionNode node;
    node.tag = tag;
    return node;
}

// An expression is a flat list of nodes that starts with the root; a conjunction names its two
// operands by their index in that list. The printer wraps a node in brackets and prints "()" for
// one it cannot show.
TEST_F(InventoryCommandsTest, TheConditionsOfACategory) {
    ExpressionNode conjunction = Node(expression::kConjunction);
    // Indexes 1 and 2 are the second and third node of the list, as the first case lays them out.
    conjunction.left = 1;
    conjunction.right = 2;
    ExpressionNode path = Node(expression::kText);
    // Field 4 prints as FilePath and operator 3 as "contains"; for the version node below, field 1
    // is FileVersion and operator 7 is ">=".
    path.field = 4;
    path.op = 3;
    path.text = u"/usr/bin";
    ExpressionNode removable = Node(expression::kRemovableDrive);
    // The node prints its name only with this value set; the case that leaves the default prints
    // "()".
    removable.value = 1;
    ExpressionNode version = Node(expression::kVersion);
    version.field = 1;
    version.op = 7;
    version.version.parts = {1, 2, 0, 0};
    ExpressionNode reference = Node(expression::kCategory);
    reference.category = Stepped();

    struct Case {
        ozu::types::vector_t<ExpressionNode> expression;
        const char* text;
    };
    ExpressionNode greaterText = path;
    // Operator 6 has no word for a text comparison, so a question mark takes its place.
    greaterText.op = 6;
    ExpressionNode zeroVersion = version;
    // A version whose parts are all zero prints as nothing, which leaves a space before the
    // closing bracket.
    zeroVersion.version.parts = {};
    ExpressionNode rawVersion = version;
    // The text follows the four numbers directly, and the raw form comes last after the word
    // "raw".
    rawVersion.version.text = u"-beta";
    rawVersion.version.raw = u"1.2b";
    ExpressionNode unknownField = path;
    // An unknown field does not spoil the condition: "Unknown" replaces its name and the rest
    // prints as usual.
    unknownField.field = 14;
    ExpressionNode looping = conjunction;
    // The left operand is now the conjunction itself. In the two-node list of this case the right
    // index 2 is past the end as well, so both operands print as "()" and the printer neither
    // recurses without end nor reads outside the list.
    looping.left = 0;
    const Case cases[] = {
        {{conjunction, path, removable}, "((FilePath contains /usr/bin) and (RemovableDrive))"},
        {{version}, "(FileVersion >= 1.2.0.0)"},
        {{zeroVersion}, "(FileVersion >= )"},
        {{rawVersion}, "(FileVersion >= 1.2.0.0-beta raw 1.2b)"},
        {{greaterText}, "(FilePath ? /usr/bin)"},
        {{unknownField}, "(Unknown contains /usr/bin)"},
        {{reference}, "(Category 00112233445566778899aabbccddeeff)"},
        {{Node(expression::kRemovableDrive)}, "()"},
        {{Node(0x12345678)}, "()"},
        {{looping, path}, "(() and ())"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CustomCategory category;
        category.guid = Stepped();
        category.name = u"Mine";
        // The condition has no name, so the expression follows the label directly.
        category.include = {CategoryCondition{u"", c.expression}};
        categories.categories = {category};
        EXPECT_EQ(Printed<GetCategories>(false), std::string("GUID:        00112233445566778899aabbccddeeff\n"
                                                             "Name:        Mine\n"
                                                             "Include:     ") +
                                                     c.text + "\n\n");
    }
}

TEST_F(InventoryCommandsTest, TheCategoriesAsTextAndJson) {
    EXPECT_EQ(Printed<GetCategories>(false), "");
    // Without categories the JSON form is an empty array, while the text form prints nothing.
    EXPECT_EQ(Printed<GetCategories>(true), "[]\n");

    ExpressionNode removable = Node(expression::kRemovableDrive);
    removable.value = 1;
    CustomCategory category;
    category.guid = Stepped();
    category.name = u"Removable";
    category.description = u"from sticks";
    // The text form shows the condition's name and its expression; the JSON form keeps the name
    // alone.
    category.include = {CategoryCondition{u"sticks", {removable}}};
    // A condition with neither name nor nodes still counts: it prints as "()" in the text and as
    // an empty string in the JSON array.
    category.exclude = {CategoryCondition{u"", {}}};
    // Has a name and nothing else. The text form drops the description, include and exclude lines;
    // the JSON form drops the description but keeps two empty arrays.
    CustomCategory bare;
    bare.name = u"Bare";
    categories.categories = {category, bare};
    EXPECT_EQ(Printed<GetCategories>(false),
              "GUID:        00112233445566778899aabbccddeeff\n"
              "Name:        Removable\n"
              "Description: from sticks\n"
              "Include:     sticks (RemovableDrive)\n"
              "Exclude:     ()\n"
              "\n"
              "GUID:        00000000000000000000000000000000\n"
              "Name:        Bare\n"
              "\n");
    // The GUID has dashes here, while the text form writes its 32 digits without a break.
    EXPECT_EQ(Printed<GetCategories>(true),
              "[\n"
              "   {\n"
              "      \"Description: \" : \"from sticks\",\n"
              "      \"Exclude:     \" : [ \"\" ],\n"
              "      \"GUID:        \" : \"00112233-4455-6677-8899-aabbccddeeff\",\n"
              "      \"Include:     \" : [ \"sticks\" ],\n"
              "      \"Name:        \" : \"Removable\"\n"
              "   },\n"
              "   {\n"
              "      \"Exclude:     \" : [],\n"
              "      \"GUID:        \" : \"00000000-0000-0000-0000-000000000000\",\n"
              "      \"Include:     \" : [],\n"
              "      \"Name:        \" : \"Bare\"\n"
              "   }\n"
              "]\n");
}

TEST_F(InventoryCommandsTest, AFailedReadEndsTheCommands) {
    inventory.result = ozu::eAccessDenied;
    categories.result = ozu::eAccessDenied;
    // These two commands raise the general check exception, whereas the device command below has
    // its own type that carries the code and a fixed text.
    EXPECT_THROW(Printed<GetAppList>(false), ozu::CheckResultFailedException);
    EXPECT_THROW(Printed<GetCategories>(true), ozu::CheckResultFailedException);
    devices.listResult = ozu::eAccessDenied;
    try {
        GetDeviceList::Create(&local, false)->Exec(&remote);
        ADD_FAILURE() << "no exception";
    } catch (const ActionInvalidResultException& e) {
        EXPECT_STREQ(e.what(), "Could not get device list");
        EXPECT_EQ(e.Code(), ozu::eAccessDenied);
    }
}

TEST_F(InventoryCommandsTest, TheDevicesAsTextAndJson) {
    const auto run = [&](bool json) { return GetDeviceList::Create(&local, json)->Exec(&remote); };
    EXPECT_EQ(run(false).text, "Number of devices: 0\n");
    // With no devices the JSON form is "null", unlike the empty array of the categories and the
    // missing output of the applications.
    EXPECT_EQ(run(true).text, "null\n");

    qel::DeviceItem disk;
    disk.deviceClass = qel::types::DeviceClass::HardDrive;
    disk.bus = qel::types::DeviceBus::UnknownBus;
    disk.id = u"sda";
    disk.name = u"QEMU HARDDISK";
    disk.systemDrive = true;
    disk.path = "/dev/sda";
    disk.driver = "sd";
    qel::DeviceItem unnamed = disk;
    // A class value without a name leaves the label with nothing behind it, and the device is
    // still printed.
    unnamed.deviceClass = static_cast<qel::types::DeviceClass::Type>(12);
    // A drive that is not the system drive prints "None" here, not "No".
    unnamed.systemDrive = false;
    // The second device is listed but cannot be read. The text form puts a message in its place,
    // and the devices around it print as usual.
    devices.devices = {{1, disk}, {2, std::nullopt}, {3, unnamed}};
    // A result of 1 is not "ok" but is no failure to the command either: it prints the list and
    // hands the same code back.
    devices.listResult = 1;
    const qel::CommandResult text = run(false);
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(
        text.text,
        "Number of devices: 3\n"
        "Class:        HardDrive\nID:           sda\nName:         QEMU HARDDISK\nPath:         /dev/sda\n"
        "System drive: Yes\nBus:          UnknownBus\nDriver:       sd\n\n"
        "Could not get device information\n\n"
        "Class:        \nID:           sda\nName:         QEMU HARDDISK\nPath:         /dev/sda\n"
        "System drive: None\nBus:          UnknownBus\nDriver:       sd\n\n");

    // Drops the third device and keeps the one that cannot be read. In JSON its message becomes
    // the key and its id "2" the value, whereas the text form does not tell which device failed.
    devices.devices.resize(2);
    const qel::CommandResult json = run(true);
    EXPECT_EQ(json.code, 1);
    EXPECT_EQ(json.text,
              "[\n"
              "   {\n"
              "      \"Bus:          \" : \"UnknownBus\",\n"
              "      \"Class:        \" : \"HardDrive\",\n"
              "      \"Driver:       \" : \"sd\",\n"
              "      \"ID:           \" : \"sda\",\n"
              "      \"Name:         \" : \"QEMU HARDDISK\",\n"
              "      \"Path:         \" : \"/dev/sda\",\n"
              "      \"System drive: \" : \"Yes\"\n"
              "   },\n"
              "   {\n"
              "      \"Could not get device information\" : \"2\"\n"
              "   }\n"
              "]\n");
}

}  // namespace
