/*
 * Describes device access in layers: a class setting either decides by itself or defers to the
 * bus, and four drive classes also have rule lists that refine access by user and by time. Rules
 * point to schedules by name only, so the schedules list and the rule lists have to be kept in
 * step. The constructor calls the two default factories to give a new object one schedule and one
 * rule for each drive class, already linked by the name "Default". The Described specialisations
 * at the end list the members of the four structs under their text names.
 */
#pragma once

// Settings of the device control task ("DeviceControl"): the access of each device class and bus,
// the named week schedules, and the per-user rules of the four drive classes, each naming the
// schedules during which it applies. Defaults are those of a new task: classes depend on their bus,
// buses are allowed, and everyone may use the drives at all times. Plain values; one thread at a time.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel::settings {

// A named week schedule: its text form for the week-schedule parser and the hours of each day, one
// bit an hour.
struct DeviceSchedule {
    // The key that DeviceRuleSchedule::scheduleName refers to; renaming a schedule means changing
    // the rules that name it too.
    ozu::types::string16_t name;
    // Empty in a bare DeviceSchedule although the masks below already hold every hour. Nothing in
    // the struct derives one form from the other, so code that sets one must set the other to keep
    // them in agreement.
    ozu::types::string16_t daysHours;
    // 0xFFFFFF has its low 24 bits set, one for each hour of a day, so the day starts fully
    // covered; a mask of 0 covers no hour. Bits 24 to 31 stand for no hour and stay clear.
    uint32_t day1 = 0xFFFFFF;
    uint32_t day2 = 0xFFFFFF;
    uint32_t day3 = 0xFFFFFF;
    uint32_t day4 = 0xFFFFFF;
    uint32_t day5 = 0xFFFFFF;
    uint32_t day6 = 0xFFFFFF;
    uint32_t day7 = 0xFFFFFF;
};

// The access a rule grants during one schedule, named by the schedule's name.
struct DeviceRuleSchedule {
    bool enabled = true;
    // Empty until set, and then it names no default schedule by itself. The text is not checked
    // here against the schedules list.
    ozu::types::string16_t scheduleName;
    qel::types::DeviceRuleAccess::Type access = qel::types::DeviceRuleAccess::Allow;
};

// The access of one user or group to a drive class.
struct DeviceRule {
    ozu::types::string16_t user;
    // Starts empty; a rule gets its access values only from the entries added here, since
    // DeviceRule has no access field of its own.
    ozu::types::vector_t<DeviceRuleSchedule> schedules;
};

// The user-declared constructor means this is not an aggregate: callers default-construct it and
// then assign members, and cannot brace-list the fields.
struct DeviceControlSettings {
    DeviceControlSettings();

    qel::types::DeviceRulesAction::Type rulesAction = qel::types::DeviceRulesAction::ApplyRules;
    // The four drive classes that have rule lists below use DriveAccess, while the other classes
    // use DeviceClassAccess or, for the network adapter, its own enum. The enums are separate
    // types, so a class cannot move from one group to the other by changing its value alone.
    qel::types::DriveAccess::Type hardDrive = qel::types::DriveAccess::DependsOnBus;
    qel::types::DriveAccess::Type removableDrive = qel::types::DriveAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type printer = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DriveAccess::Type floppyDrive = qel::types::DriveAccess::DependsOnBus;
    qel::types::DriveAccess::Type opticalDrive = qel::types::DriveAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type modem = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type tapeDrive = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type multifuncDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type smartCardReader = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type portableDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type wiFiAdapter = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::NetworkAdapterAccess::Type networkAdapter = qel::types::NetworkAdapterAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type bluetoothDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type imagingDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type serialPortDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type parallelPortDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type inputDevice = qel::types::DeviceClassAccess::DependsOnBus;
    qel::types::DeviceClassAccess::Type soundAdapter = qel::types::DeviceClassAccess::DependsOnBus;
    // The last step for a class left at DependsOnBus. With the defaults, a printer on USB defers
    // to this field and is allowed; blocking the bus here would then affect it without any change
    // to the printer field.
    qel::types::BusAccess::Type usb = qel::types::BusAccess::Allow;
    qel::types::BusAccess::Type fireWire = qel::types::BusAccess::Allow;
    // The constructor leaves this list empty, unlike the schedules and the rule lists after it.
    ozu::types::vector_t<ozu::types::string16_t> list1;
    ozu::types::vector_t<DeviceSchedule> schedules;
    // Each drive class has its own list, so a rule added for hard drives does not reach removable,
    // floppy or optical drives.
    ozu::types::vector_t<DeviceRule> hardDriveRules;
    ozu::types::vector_t<DeviceRule> removableDriveRules;
    ozu::types::vector_t<DeviceRule> floppyDriveRules;
    ozu::types::vector_t<DeviceRule> opticalDriveRules;
};

// The schedule of a new task, "Default", all hours of every day.
inline DeviceSchedule DefaultDeviceSchedule() {
    DeviceSchedule schedule;
    // The same text is written in DefaultDeviceRule; if only one of the two is changed, the
    // default rules name a schedule that does not exist.
    schedule.name = u"Default";
    // Agrees with the day masks, which keep their all-hours initial values because this function
    // does not touch them.
    schedule.daysHours = u"All";
    return schedule;
}

// The rule of a new task: everyone is allowed during the default schedule.
inline DeviceRule DefaultDeviceRule() {
    DeviceRule rule;
    // The doubled backslash is an escape, so the stored text is a single backslash followed by
    // Everyone.
    rule.user = u"\\Everyone";
    // Only the schedule name needs setting: enabled is already true and access is already Allow
    // from the member initialisers.
    DeviceRuleSchedule always;
    always.scheduleName = u"Default";
    rule.schedules.push_back(always);
    return rule;
}

// Each rule list gets its own rule from a separate call, so editing one later leaves the other
// three unchanged. The first rule of hardDriveRules, for instance, names "Default", which is the
// name of the schedule put in schedules. The remaining members keep the initial values written in
// the struct. The definition is inline because it sits in a header that several sources may
// include.
inline DeviceControlSettings::DeviceControlSettings()
    : schedules{DefaultDeviceSchedule()},
      hardDriveRules{DefaultDeviceRule()},
      removableDriveRules{DefaultDeviceRule()},
      floppyDriveRules{DefaultDeviceRule()},
      opticalDriveRules{DefaultDeviceRule()} {}

}  // namespace qel::settings

template <>
struct ozu::meta::Described<qel::settings::DeviceSchedule> {
    using T = qel::settings::DeviceSchedule;
    // The three helper structs take consecutive ids ending in 04, 05 and 06, and the application
    // control category and rule go on with 07 and 08, so a further type must not reuse one of
    // these.
    static constexpr ozu::types::serid_t kId = 0x3C5A0004;
    static constexpr const char* kName = "qel::settings::DeviceSchedule";
    // The masks and the text form are listed as separate fields, so both are described and neither
    // stands in for the other.
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, name, "Name"), OZU_META_NAMED_FIELD(T, daysHours, "DaysHours"),
                   OZU_META_NAMED_FIELD(T, day1, "Day1"), OZU_META_NAMED_FIELD(T, day2, "Day2"),
                   OZU_META_NAMED_FIELD(T, day3, "Day3"), OZU_META_NAMED_FIELD(T, day4, "Day4"),
                   OZU_META_NAMED_FIELD(T, day5, "Day5"), OZU_META_NAMED_FIELD(T, day6, "Day6"),
                   OZU_META_NAMED_FIELD(T, day7, "Day7")};
};

template <>
struct ozu::meta::Described<qel::settings::DeviceRuleSchedule> {
    using T = qel::settings::DeviceRuleSchedule;
    static constexpr ozu::types::serid_t kId = 0x3C5A0005;
    static constexpr const char* kName = "qel::settings::DeviceRuleSchedule";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, enabled, "Enabled"),
                                               OZU_META_NAMED_FIELD(T, scheduleName, "ScheduleName"),
                                               OZU_META_NAMED_FIELD(T, access, "Access")};
};

template <>
struct ozu::meta::Described<qel::settings::DeviceRule> {
    using T = qel::settings::DeviceRule;
    static constexpr ozu::types::serid_t kId = 0x3C5A0006;
    static constexpr const char* kName = "qel::settings::DeviceRule";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, user, "User"), OZU_META_NAMED_FIELD(T, schedules, "Schedules")};
};

template <>
struct ozu::meta::Described<qel::settings::DeviceControlSettings> {
    using T = qel::settings::DeviceControlSettings;
    static constexpr ozu::types::serid_t kId = 0x8EB69A29;
    static constexpr const char* kName = "qel::settings::DeviceControlSettings";
    // The text names are independent of the member names, as usb under "USB" shows, so renaming a
    // member in C++ need not change the name seen outside. A member left out of this tuple still
    // compiles but is not described.
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, rulesAction, "RulesAction"),
                   OZU_META_NAMED_FIELD(T, hardDrive, "HardDrive"),
                   OZU_META_NAMED_FIELD(T, removableDrive, "RemovableDrive"),
                   OZU_META_NAMED_FIELD(T, printer, "Printer"),
                   OZU_META_NAMED_FIELD(T, floppyDrive, "FloppyDrive"),
                   OZU_META_NAMED_FIELD(T, opticalDrive, "OpticalDrive"),
                   OZU_META_NAMED_FIELD(T, modem, "Modem"),
                   OZU_META_NAMED_FIELD(T, tapeDrive, "TapeDrive"),
                   OZU_META_NAMED_FIELD(T, multifuncDevice, "MultifuncDevice"),
                   OZU_META_NAMED_FIELD(T, smartCardReader, "SmartCardReader"),
                   OZU_META_NAMED_FIELD(T, portableDevice, "PortableDevice"),
                   OZU_META_NAMED_FIELD(T, wiFiAdapter, "WiFiAdapter"),
                   OZU_META_NAMED_FIELD(T, networkAdapter, "NetworkAdapter"),
                   OZU_META_NAMED_FIELD(T, bluetoothDevice, "BluetoothDevice"),
                   OZU_META_NAMED_FIELD(T, imagingDevice, "ImagingDevice"),
                   OZU_META_NAMED_FIELD(T, serialPortDevice, "SerialPortDevice"),
                   OZU_META_NAMED_FIELD(T, parallelPortDevice, "ParallelPortDevice"),
                   OZU_META_NAMED_FIELD(T, inputDevice, "InputDevice"),
                   OZU_META_NAMED_FIELD(T, soundAdapter, "SoundAdapter"),
                   OZU_META_NAMED_FIELD(T, usb, "USB"),
                   OZU_META_NAMED_FIELD(T, fireWire, "FireWire"),
                   OZU_META_NAMED_FIELD(T, list1, "List1"),
                   OZU_META_NAMED_FIELD(T, schedules, "Schedules"),
                   OZU_META_NAMED_FIELD(T, hardDriveRules, "HardDriveRules"),
                   OZU_META_NAMED_FIELD(T, removableDriveRules, "RemovableDriveRules"),
                   OZU_META_NAMED_FIELD(T, floppyDriveRules, "FloppyDriveRules"),
                   OZU_META_NAMED_FIELD(T, opticalDriveRules, "OpticalDriveRules")};
};
