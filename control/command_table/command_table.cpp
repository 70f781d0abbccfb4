// The command table of the control tool: every command with its group option, usage, help and parser,
// in the order in which help lists them.
//
// Adding a command is one row here, naming its parser's class id (control/parser/parser.h):
//     Row<kStartTaskParser>("-T", kOptional, "--start-task", "<usage>", Msg::StartTaskHelp),
// The table does not compile while a parser that is built has no row, or two rows share a parser.

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "control/command_interfaces/command_selection.h"
#include "control/parser/parser.h"

namespace qel::control {

namespace {

// One row as written in the table; BuildCommandTable makes the entries from it.
struct TableRow {
    std::uint32_t parser;  // the class id of the row's parser
    const char* group;
    bool groupRequired;
    const char* command;
    const char* usage;
    Msg help;
    ozu::objptr_t<remote_actions::IParser> (*factory)(ozu::IServiceLocator*, int, const char* const*);
};

template <std::uint32_t CLSID>
constexpr TableRow Row(const char* group, bool groupRequired, const char* command, const char* usage,
                       Msg help) {
    return {CLSID, group, groupRequired, command, usage, help, &NewParser<CLSID>};
}

constexpr bool kRequired = true;
constexpr bool kOptional = false;

// clang-format off
constexpr TableRow kRows[] = {
    Row<kGetAppListParser>("-A", kOptional, "--get-app-list", "", Msg::GetAppListHelp),
    Row<kGetCategoriesParser>("-A", kOptional, "--get-categories", "", Msg::GetCategoriesHelp),
    Row<kMassRemoveParser>("-B", kOptional, "--mass-remove", "[--query <filter>]", Msg::MassRemoveHelp),
    Row<kBackupQueryParser>("-B", kRequired, "--query", "[<filter>] [-n <limit>]", Msg::BackupQueryHelp),
    Row<kRestoreParser>("-B", kRequired, "--restore", "<object-ID> [--file <path to restore>]", Msg::RestoreHelp),
    Row<kGetDeviceListParser>("-D", kOptional, "--get-device-list", "", Msg::GetDeviceListHelp),
    Row<kEventQueryParser>("-E", kRequired, "--query", "[<filter>]", Msg::EventQueryHelp),
    Row<kFirewallAddRuleParser>("-F", kOptional, "--add-rule", "[--name <string>] [--action <action>] [--protocol <proto>] [--direction <dir>] [--remote <remote>] [--local <local>] [--at <index>]", Msg::FirewallAddRuleHelp),
    Row<kFirewallDelRuleParser>("-F", kOptional, "--del-rule", "[--name <string>] [--index <index>]", Msg::FirewallDelRuleHelp),
    Row<kFirewallMoveRuleParser>("-F", kOptional, "--move-rule", "[--name <string>] [--index <index>] [--at <index>]", Msg::FirewallMoveRuleHelp),
    Row<kFirewallAddZoneParser>("-F", kOptional, "--add-zone", "--zone <zone> [--address <address>] ", Msg::FirewallAddZoneHelp),
    Row<kFirewallDelZoneParser>("-F", kOptional, "--del-zone", "--zone <zone> [--address <address>] [--index <index>]", Msg::FirewallDelZoneHelp),
    Row<kFirewallQueryParser>("-F", kRequired, "--query", "", Msg::FirewallQueryHelp),
    Row<kGetBlockedHostsParser>("-H", kOptional, "--get-blocked-hosts", "", Msg::GetBlockedHostsHelp),
    Row<kAllowHostsParser>("-H", kOptional, "--allow-hosts", "", Msg::AllowHostsHelp),
    Row<kListCertificatesParser>("-N", kOptional, "--list-certificates", "", Msg::GetCertificatesListHelp),
    Row<kRemoveCertificateParser>("-N", kOptional, "--remove-certificate", "", Msg::RemoveCertificateHelp),
    Row<kAddCertificateParser>("-N", kOptional, "--add-certificate", "", Msg::AddCertificateHelp),
    Row<kNetworkQueryParser>("-N", kRequired, "--query", "[auto|ux|user]", Msg::NetworkQueryAutoUxUserHelp),
    Row<kClearWebAutoExcludedParser>("-N", kRequired, "--clear-web-auto-excluded", "", Msg::NetworkClearWebAutoExcludedHelp),
    Row<kCreateTaskParser>("-T", kOptional, "--create-task", "<task name> --type <task type> [--file <file>]", Msg::CreateTaskHelp),
    Row<kAppInfoParser>("-S", kOptional, "--app-info", "", Msg::AppInfoHelp),
    Row<kOmsInfoParser>("-S", kOptional, "--omsinfo", "<path>", Msg::OmsInfoHelp),
    Row<kDeleteTaskParser>("-T", kOptional, "--delete-task", "<task id or name>", Msg::DeleteTaskHelp),
    Row<kExportSettingsParser>("-T", kOptional, "--export-settings", "[--file <file>]", Msg::ExportSettingsHelp),
    Row<kGetAppSettingsParser>("-T", kOptional, "--get-app-settings", "", Msg::GetAppSettingsHelp),
    Row<kGetContainerSettingsParser>("-C", kOptional, "--get-container-settings", "", Msg::GetContainerSettingsHelp),
    Row<kGetNetSettingsParser>("-N", kOptional, "--get-net-settings", "", Msg::GetNetSettingsHelp),
    Row<kGetTaskListParser>("-T", kOptional, "--get-task-list", "", Msg::GetTaskListHelp),
    Row<kGetTaskStateParser>("-T", kOptional, "--get-task-state", "<task id or name>", Msg::GetTaskStateHelp),
    Row<kGetSettingsParser>("-T", kOptional, "--get-settings", "<task id or name> [--file <file>]", Msg::GetSettingsHelp),
    Row<kImportSettingsParser>("-T", kOptional, "--import-settings", "<--file file>", Msg::ImportSettingsHelp),
    Row<kUpdateApplicationParser>("-T", kOptional, "--update-application", "", Msg::InstallUpdateHelp),
    Row<kSetSettingsParser>("-T", kOptional, "--set-settings", "<task id or name> <--file <file> | --add-path <path> | --del-path <path> | --add-exclusion <exclusion> | --del-exclusion <exclusion> | <key>=<value>...>", Msg::SetSettingsHelp),
    Row<kSetAppSettingsParser>("-T", kOptional, "--set-app-settings", "<--file <file> | <key>=<value>...>", Msg::SetAppSettingsHelp),
    Row<kSetContainerSettingsParser>("-C", kOptional, "--set-container-settings", "<--file <file> | <key>=<value>...>", Msg::SetContainerSettingsHelp),
    Row<kSetNetSettingsParser>("-N", kOptional, "--set-net-settings", "<--file <file> | <key>=<value>...>", Msg::SetNetSettingsHelp),
    Row<kStartTaskParser>("-T", kOptional, "--start-task", "<task id or name> [--progress] [-W]", Msg::StartTaskHelp),
    Row<kStopTaskParser>("-T", kOptional, "--stop-task", "<task id or name> [-W]", Msg::StopTaskHelp),
    Row<kSuspendTaskParser>("-T", kOptional, "--suspend-task", "<task id or name>", Msg::SuspendTaskHelp),
    Row<kResumeTaskParser>("-T", kOptional, "--resume-task", "<task id or name>", Msg::ResumeTaskHelp),
    Row<kWaitEventsParser>("-W", kRequired, "--query", "[<filter>]", Msg::WaitEventsHelp),
    Row<kGetScheduleParser>("-T", kOptional, "--get-schedule", "<task id or name> [--file <file>]", Msg::GetScheduleHelp),
    Row<kSetScheduleParser>("-T", kOptional, "--set-schedule", "<task id or name> <--file <file> | <key>=<value>...>", Msg::SetScheduleHelp),
    Row<kScanContainerParser>("-T", kOptional, "--scan-container", "<container|image[:tag]>", Msg::ScanContainerHelp),
    Row<kScanFileParser>("-T", kOptional, "--scan-file", "<path>... [--action <action>]", Msg::ScanFileHelp),
    Row<kGetUserListParser>("-U", kOptional, "--get-user-list", "", Msg::GetUserListHelp),
    Row<kGrantRoleParser>("-U", kOptional, "--grant-role", "<role> <user>", Msg::GrantRoleHelp),
    Row<kRevokeRoleParser>("-U", kOptional, "--revoke-role", "<role> <user>", Msg::RevokeRoleHelp),
};
// clang-format on

constexpr bool HasRow(std::uint32_t parser) {
    return std::ranges::any_of(kRows, [parser](const TableRow& row) { return row.parser == parser; });
}

constexpr bool EachParserHasOneRow() {
    for (auto row = std::begin(kRows); row != std::end(kRows); ++row) {
        if (std::any_of(std::next(row), std::end(kRows),
                        [row](const TableRow& other) { return other.parser == row->parser; })) {
            return false;
        }
    }
    return true;
}

static_assert(std::ranges::all_of(kBuiltParsers, HasRow), "a parser of QEL_CONTROL_BUILT_PARSERS has no row");
static_assert(EachParserHasOneRow(), "two rows of the command table name the same parser");

}  // namespace

CommandTable BuildCommandTable() {
    CommandTable table;
    table.reserve(std::size(kRows));
    for (const TableRow& row : kRows) {
        table.emplace_back(CommandDescription{row.group, row.groupRequired, row.command, row.usage, row.help},
                           row.factory);
    }
    return table;
}

}  // namespace qel::control
