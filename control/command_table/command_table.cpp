// The command table of the control tool: every command with its group option, usage, help and parser,
// in the order in which help lists them.

#include <cstdint>

#include "control/command_interfaces/command_selection.h"
#include "control/parser/parser.h"

namespace qel::control {

namespace {

template <std::uint32_t CLSID>
CommandEntry Row(const char* group, bool groupRequired, const char* command, const char* usage, Msg help) {
    return CommandEntry({group, groupRequired, command, usage, help}, MakeParserFactory<CLSID>());
}

constexpr bool kRequired = true;
constexpr bool kOptional = false;

}  // namespace

CommandTable BuildCommandTable() {
    // clang-format off
    CommandTable table;
    table.reserve(49);
    table.push_back(Row<0x5105F293>("-A", kOptional, "--get-app-list", "", Msg::GetAppListHelp));
    table.push_back(Row<0x656809A9>("-A", kOptional, "--get-categories", "", Msg::GetCategoriesHelp));
    table.push_back(Row<0x5C457AEC>("-B", kOptional, "--mass-remove", "[--query <filter>]", Msg::MassRemoveHelp));
    table.push_back(Row<0xAE4CBA6D>("-B", kRequired, "--query", "[<filter>] [-n <limit>]", Msg::BackupQueryHelp));
    table.push_back(Row<0x72EA94A9>("-B", kRequired, "--restore", "<object-ID> [--file <path to restore>]", Msg::RestoreHelp));
    table.push_back(Row<0x81D93EBB>("-D", kOptional, "--get-device-list", "", Msg::GetDeviceListHelp));
    table.push_back(Row<0x77B231CC>("-E", kRequired, "--query", "[<filter>]", Msg::EventQueryHelp));
    table.push_back(Row<0x5463B2B7>("-F", kOptional, "--add-rule", "[--name <string>] [--action <action>] [--protocol <proto>] [--direction <dir>] [--remote <remote>] [--local <local>] [--at <index>]", Msg::FirewallAddRuleHelp));
    table.push_back(Row<0x682AAC8E>("-F", kOptional, "--del-rule", "[--name <string>] [--index <index>]", Msg::FirewallDelRuleHelp));
    table.push_back(Row<0x1012C144>("-F", kOptional, "--move-rule", "[--name <string>] [--index <index>] [--at <index>]", Msg::FirewallMoveRuleHelp));
    table.push_back(Row<0x3C7F3DD1>("-F", kOptional, "--add-zone", "--zone <zone> [--address <address>] ", Msg::FirewallAddZoneHelp));
    table.push_back(Row<0x003623E8>("-F", kOptional, "--del-zone", "--zone <zone> [--address <address>] [--index <index>]", Msg::FirewallDelZoneHelp));
    table.push_back(Row<0x939D0D3B>("-F", kRequired, "--query", "", Msg::FirewallQueryHelp));
    table.push_back(Row<0x3021680F>("-H", kOptional, "--get-blocked-hosts", "", Msg::GetBlockedHostsHelp));
    table.push_back(Row<0xDC42ED7A>("-H", kOptional, "--allow-hosts", "", Msg::AllowHostsHelp));
    table.push_back(Row<0x2A57FB8E>("-N", kOptional, "--list-certificates", "", Msg::GetCertificatesListHelp));
    table.push_back(Row<0xC2D03F00>("-N", kOptional, "--remove-certificate", "", Msg::RemoveCertificateHelp));
    table.push_back(Row<0xAE48BACE>("-N", kOptional, "--add-certificate", "", Msg::AddCertificateHelp));
    table.push_back(Row<0x932CBAE9>("-N", kRequired, "--query", "[auto|ux|user]", Msg::NetworkQueryAutoUxUserHelp));
    table.push_back(Row<0x6E7EDFF3>("-N", kRequired, "--clear-web-auto-excluded", "", Msg::NetworkClearWebAutoExcludedHelp));
    table.push_back(Row<0xD004647B>("-T", kOptional, "--create-task", "<task name> --type <task type> [--file <file>]", Msg::CreateTaskHelp));
    table.push_back(Row<0xA089DF04>("-S", kOptional, "--app-info", "", Msg::AppInfoHelp));
    table.push_back(Row<0x513A59A7>("-S", kOptional, "--omsinfo", "<path>", Msg::OmsInfoHelp));
    table.push_back(Row<0x9C71998D>("-T", kOptional, "--delete-task", "<task id or name>", Msg::DeleteTaskHelp));
    table.push_back(Row<0x3D49E83E>("-T", kOptional, "--export-settings", "[--file <file>]", Msg::ExportSettingsHelp));
    table.push_back(Row<0xBA1D68ED>("-T", kOptional, "--get-app-settings", "", Msg::GetAppSettingsHelp));
    table.push_back(Row<0x0961BB3D>("-C", kOptional, "--get-container-settings", "", Msg::GetContainerSettingsHelp));
    table.push_back(Row<0x6A9DDDD3>("-N", kOptional, "--get-net-settings", "", Msg::GetNetSettingsHelp));
    table.push_back(Row<0xBAB84CED>("-T", kOptional, "--get-task-list", "", Msg::GetTaskListHelp));
    table.push_back(Row<0x68C90628>("-T", kOptional, "--get-task-state", "<task id or name>", Msg::GetTaskStateHelp));
    table.push_back(Row<0xA619F13B>("-T", kOptional, "--get-settings", "<task id or name> [--file <file>]", Msg::GetSettingsHelp));
    table.push_back(Row<0xC3B76365>("-T", kOptional, "--import-settings", "<--file file>", Msg::ImportSettingsHelp));
    table.push_back(Row<0x12A4D65E>("-T", kOptional, "--update-application", "", Msg::InstallUpdateHelp));
    table.push_back(Row<0xC2404F89>("-T", kOptional, "--set-settings", "<task id or name> <--file <file> | --add-path <path> | --del-path <path> | --add-exclusion <exclusion> | --del-exclusion <exclusion> | <key>=<value>...>", Msg::SetSettingsHelp));
    table.push_back(Row<0x14362891>("-T", kOptional, "--set-app-settings", "<--file <file> | <key>=<value>...>", Msg::SetAppSettingsHelp));
    table.push_back(Row<0x89A7769B>("-C", kOptional, "--set-container-settings", "<--file <file> | <key>=<value>...>", Msg::SetContainerSettingsHelp));
    table.push_back(Row<0xC4B69DAF>("-N", kOptional, "--set-net-settings", "<--file <file> | <key>=<value>...>", Msg::SetNetSettingsHelp));
    table.push_back(Row<0xCB6631B8>("-T", kOptional, "--start-task", "<task id or name> [--progress] [-W]", Msg::StartTaskHelp));
    table.push_back(Row<0xD6388887>("-T", kOptional, "--stop-task", "<task id or name> [-W]", Msg::StopTaskHelp));
    table.push_back(Row<0xA8CEC979>("-T", kOptional, "--suspend-task", "<task id or name>", Msg::SuspendTaskHelp));
    table.push_back(Row<0x3C5737DA>("-T", kOptional, "--resume-task", "<task id or name>", Msg::ResumeTaskHelp));
    table.push_back(Row<0x8A344276>("-W", kRequired, "--query", "[<filter>]", Msg::WaitEventsHelp));
    table.push_back(Row<0xE299772E>("-T", kOptional, "--get-schedule", "<task id or name> [--file <file>]", Msg::GetScheduleHelp));
    table.push_back(Row<0x86C0C99C>("-T", kOptional, "--set-schedule", "<task id or name> <--file <file> | <key>=<value>...>", Msg::SetScheduleHelp));
    table.push_back(Row<0xB61CF054>("-T", kOptional, "--scan-container", "<container|image[:tag]>", Msg::ScanContainerHelp));
    table.push_back(Row<0x67DABFC1>("-T", kOptional, "--scan-file", "<path>... [--action <action>]", Msg::ScanFileHelp));
    table.push_back(Row<0xC5720C58>("-U", kOptional, "--get-user-list", "", Msg::GetUserListHelp));
    table.push_back(Row<0xC4D0D350>("-U", kOptional, "--grant-role", "<role> <user>", Msg::GrantRoleHelp));
    table.push_back(Row<0xE9E9CFA4>("-U", kOptional, "--revoke-role", "<role> <user>", Msg::RevokeRoleHelp));
    // clang-format on
    return table;
}

}  // namespace qel::control
