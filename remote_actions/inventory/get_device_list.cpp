/*
 * Lists the connected devices by fetching their ids and then asking the same provider for the
 * details of each. Exec gathers the output of PrintDevice or DeviceJson into one string and
 * returns it as the result, without using Out(). A failure to read the id list throws, while a
 * failure for a single device only puts a notice in its place and the loop goes on.
 */
#include "remote_actions/inventory/get_device_list.h"

#include <json/value.h>

#include <sstream>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/protection/devices.h"
#include "qel_common/types/enum_names.h"
#include "remote_actions/tasks/task_info_json.h"

namespace qel::remote_actions {
namespace {

// Both output forms use this translated word, so the JSON member is a string and not a boolean.
std::string SystemDriveText(bool systemDrive) {
    return TranslationInnards::Tr(systemDrive ? Msg::Yes : Msg::No, 0);
}

void PrintDevice(std::ostream& out, const DeviceItem& device) {
    out << TranslationInnards::Tr(Msg::DeviceClass, 0) << types::ToString(device.deviceClass) << '\n'
        << TranslationInnards::Tr(Msg::DeviceId, 0);
    ozu::text::WriteUtf16(out, device.id);
    out << '\n' << TranslationInnards::Tr(Msg::DeviceName, 0);
    ozu::text::WriteUtf16(out, device.name);
    // Path and driver are narrow text, written by pointer and length with no conversion; id and
    // name are UTF-16 and go through WriteUtf16.
    out << '\n'
        << TranslationInnards::Tr(Msg::DevicePath, 0)
        << std::string_view(device.path.data(), device.path.size()) << '\n'
        << TranslationInnards::Tr(Msg::DeviceIsSystemDrive, 0) << SystemDriveText(device.systemDrive) << '\n'
        << TranslationInnards::Tr(Msg::DeviceBus, 0) << types::ToString(device.bus) << '\n'
        << TranslationInnards::Tr(Msg::DeviceDriver, 0)
        << std::string_view(device.driver.data(), device.driver.size()) << '\n';
}

Json::Value DeviceJson(const DeviceItem& device) {
    Json::Value object(Json::objectValue);
    object[TranslationInnards::Tr(Msg::DeviceClass, 0)] = types::ToString(device.deviceClass);
    object[TranslationInnards::Tr(Msg::DeviceId, 0)] = ozu::text::Utf16ToMultibyte(device.id);
    object[TranslationInnards::Tr(Msg::DeviceName, 0)] = ozu::text::Utf16ToMultibyte(device.name);
    object[TranslationInnards::Tr(Msg::DevicePath, 0)] = std::string(device.path.data(), device.path.size());
    object[TranslationInnards::Tr(Msg::DeviceIsSystemDrive, 0)] = SystemDriveText(device.systemDrive);
    object[TranslationInnards::Tr(Msg::DeviceBus, 0)] = types::ToString(device.bus);
    object[TranslationInnards::Tr(Msg::DeviceDriver, 0)] =
        std::string(device.driver.data(), device.driver.size());
    return object;
}

}  // namespace

CommandResult GetDeviceList::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<IDeviceListProvider> provider;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, provider.Ref()), "Cannot get IDeviceListProvider interface");
    DeviceItemIdList ids;
    const result_t result = provider->GetDeviceList(ids);
    if (OZU_FAILED(result)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Cannot get device list: " << result);
        throw ActionInvalidResultException(TranslationInnards::Tr(Msg::CannotGetDeviceList, 0), result);
    }
    std::ostringstream text;
    Json::Value devices;  // null until the first device
    if (!JsonOutput()) {
        // This counts the ids, so it includes devices whose details then cannot be read.
        text << TrFormat(Msg::DevicesCount1, 0, ids.size()) << '\n';
    }
    for (const DeviceItemId id : ids) {
        // A new item for each id, so that no field of one device can carry over into the next.
        DeviceItem device;
        const bool found = OZU_SUCCEEDED(provider->GetDeviceInfo(id, device));
        if (JsonOutput()) {
            if (found) {
                devices.append(DeviceJson(device));
            } else {
                Json::Value failure(Json::objectValue);
                // The JSON entry has the message as its key and the id as its value, so the device
                // that failed can be told; the text form gives the message alone.
                failure[TranslationInnards::Tr(Msg::CannotGetDeviceInfo, 0)] = std::to_string(id);
                devices.append(failure);
            }
        } else if (found) {
            PrintDevice(text, device);
            text << '\n';
        } else {
            text << TranslationInnards::Tr(Msg::CannotGetDeviceInfo, 0) << "\n\n";
        }
    }
    if (JsonOutput()) {
        // Only append turns the null value into an array, so with no devices StyledJson receives
        // null and not an empty array.
        text << StyledJson(devices);
    }
    // The code of the list call is returned even when the details of some devices failed, so such
    // failures show only in the text.
    return {text.str(), result};
}

}  // namespace qel::remote_actions
