/*
 * Checks the command lines that change, show, export and import settings. Describe finds the
 * action's class with ClassName and then reads its values through the base classes that several
 * commands share, so one function serves the whole family. Two tests compare that text for
 * accepted lines, and the second of them also runs the actions against a service that offers
 * nothing. The last test lists refused lines for three exception types and fixes which error is
 * reported when a line has more than one fault.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/key_value/key_value.h"
#include "remote_actions/settings/export_settings.h"
#include "remote_actions/settings/export_settings_json.h"
#include "remote_actions/settings/get_app_settings.h"
#include "remote_actions/settings/get_container_settings.h"
#include "remote_actions/settings/get_net_settings.h"
#include "remote_actions/settings/get_settings.h"
#include "remote_actions/settings/get_settings_json.h"
#include "remote_actions/settings/import_settings.h"
#include "remote_actions/settings/import_settings_json.h"
#include "remote_actions/settings/set_app_settings.h"
#include "remote_actions/settings/set_container_settings.h"
#include "remote_actions/settings/set_net_settings.h"
#include "remote_actions/settings/set_settings.h"
#include "tests/control/parser/parse_command.h"

namespace {

using namespace qel::remote_actions;
using vorn_test::ParseCommand;

// The name of the command's class, of the settings commands; a class comes before its base.
template <class... Commands>
std::string NameOf(IAction* action, const char* const (&names)[sizeof...(Commands)]) {
    // One cast for each type, in the order of the template arguments, so is[i] belongs to
    // names[i]. The array parameter has the length of the type list, and a name too many does not
    // compile.
    const bool is[] = {(dynamic_cast<Commands*>(action) != nullptr)...};
    // The first match wins, which is why the order of the types matters: a base placed earlier
    // would hide the classes derived from it.
    for (std::size_t i = 0; i < sizeof...(Commands); ++i) {
        if (is[i]) {
            return names[i];
        }
    }
    return "another action";
}

// The types and the names are two lists read by position. Add or move an entry in both at the same
// place, or a command will be reported under another's name.
std::string ClassName(IAction* action) {
    return NameOf<SetSettings, SetAppSettings, SetContainerSettings, SetNetSettings, GetSettings,
                  GetSettingsJson, GetAppSettings, GetContainerSettings, GetNetSettings, ExportSettingsJson,
                  ExportSettings, ImportSettingsJson, ImportSettings>(
        action, {"SetSettings", "SetAppSettings", "SetContainerSettings", "SetNetSettings", "GetSettings",
                 "GetSettingsJson", "GetAppSettings", "GetContainerSettings", "GetNetSettings",
                 "ExportSettingsJson", "ExportSettings", "ImportSettingsJson", "ImportSettings"});
}

// Writes the class name, the file and then the values of whichever group the action belongs to.
// The bracket shape tells the kind of entry: square for a setting with its value, angle for the
// name of a setting to show, round for an edit such as "--add-path".
std::string Describe(IAction* action) {
    std::ostringstream out;
    out << ClassName(action);
    const auto* withFile = dynamic_cast<SettingsFileAction*>(action);
    // An action without the common file base ends here with its class name alone.
    if (withFile == nullptr) {
        return out.str();
    }
    // The quotes make a missing file visible as ''.
    out << " file='" << withFile->File().view() << "'";
    const auto items = [&out](const qel::settings::SettingsChangeList& changes) {
        for (const qel::settings::SettingsChange& change : changes.changes) {
            out << " [" << change.name.view() << "=" << change.value.view() << "]";
        }
    };
    const auto names = [&out](const std::vector<std::string>& list) {
        for (const std::string& name : list) {
            out << " <" << name << ">";
        }
    };
    // The edits print in the order the action keeps them; nothing is sorted here. The order in the
    // expected text is thus a check on the action and not on this function.
    if (const auto* set = dynamic_cast<SetSettings*>(action)) {
        out << " task=" << ozu::text::Utf16ToUtf8<std::string>(set->Task()) << " default=" << set->ToDefault()
            << " accept=" << set->Accept() << " json=" << set->Json();
        items(set->SettingList());
        for (const auto& [option, value] : set->SubActions()) {
            out << " (" << option << " " << value << ")";
        }
    } else if (const auto* change = dynamic_cast<SettingsChangeAction*>(action)) {
        // Only the application settings carry this flag, so the network and container commands
        // print no "ixa" at all.
        if (const auto* application = dynamic_cast<SetAppSettings*>(action)) {
            out << " ixa=" << application->AcceptIxa();
        }
        out << " json=" << change->JsonInput();
        items(change->Settings());
    } else if (const auto* output = dynamic_cast<SettingsOutput*>(action)) {
        out << " json=" << output->JsonOutput();
        names(output->SettingList());
    } else if (const auto* task = dynamic_cast<TaskSettingsOutput*>(action)) {
        // This group has no json value to print. For "--get-settings" and the transfers, "--json"
        // selects another class, and the name at the start of the line shows it.
        out << " task=" << ozu::text::Utf16ToUtf8<std::string>(task->Task());
        names(task->SettingList());
    }
    return out.str();
}

// The rows keep only a pointer to their text; these arrays live as long as the program, so sharing
// them is sound.
constexpr char kWrongCount[] = "Incorrect number of arguments";
constexpr char kMissingFile[] = "Missing required value for argument '--file'";

TEST(SettingsParsersTest, ChangesReachTheActions) {
    // "k = v " loses its blanks and becomes [k=v], while a setting given twice stays twice, as in
    // [a=1] [a=2]. The edits are regrouped: "--add-exclusion y" is typed fifth and comes first,
    // and "/a", "/c" and the empty path keep their typed order within "--add-path". An empty value
    // is accepted for an edit.
    vorn_test::ExpectAccepted(
        {
            {{"-T", "--set-app-settings"}, "SetAppSettings file='' ixa=0 json=0"},
            {{"--set-app-settings", "--f", "a.ini", "k = v ", "-x=1"},
             "SetAppSettings file='a.ini' ixa=0 json=0 [k=v] [-x=1]"},
            {{"--set-app-settings", "--", "a.ini", "--accept-ixa", "--json", "--json"},
             "SetAppSettings file='a.ini' ixa=1 json=1"},
            {{"--set-app-settings", "--file", "-"}, "SetAppSettings file='-' ixa=0 json=0"},
            // An empty file leaves "--file" open.
            {{"--set-app-settings", "--file", "", "--file", "b"}, "SetAppSettings file='b' ixa=0 json=0"},
            {{"-N", "--set-net-settings", "--js", "a=1", "a=2"}, "SetNetSettings file='' json=1 [a=1] [a=2]"},
            {{"-C", "--set-container-settings", "--file", "c", "--"}, "SetContainerSettings file='c' json=1"},
            // The edits in byte order of their options, each option's in command-line order.
            {{"-T", "--set-settings", "T", "--del-path", "/b", "--add-path", "/a", "--add-path", "/c",
              "--del-exclusion", "x", "--add-exclusion", "y", "--add-path", ""},
             "SetSettings file='' task=T default=0 accept=0 json=0 (--add-exclusion y) (--add-path /a) "
             "(--add-path /c) (--add-path ) (--del-exclusion x) (--del-path /b)"},
            {{"--set-settings", "T", "--set-to-default", "--json"},
             "SetSettings file='' task=T default=1 accept=0 json=1"},
            {{"--set-settings", "7", "--accept", "a=b", "c=d"},
             "SetSettings file='' task=7 default=0 accept=1 json=0 [a=b] [c=d]"},
            {{"--set-settings", "T", "--file", "s.json", "--json"},
             "SetSettings file='s.json' task=T default=0 accept=0 json=1"},
        },
        Describe, nullptr, vorn_test::Exec::ParsedOnly);
}

TEST(SettingsParsersTest, OutputsAndTransfersReachTheActions) {
    // No mode is passed, so after the comparison each action is also run and must fail with
    // eNoInterface. In "-", "a", "-" the first dash opens "--file", and the second, with the file
    // set, means "--json". The setting names keep their order, repeats and empty words: A, B, A
    // stays three entries, and the "--json" between them is not one of them.
    vorn_test::ExpectAccepted(
        {
            {{"-T", "--get-app-settings"}, "GetAppSettings file='' json=0"},
            {{"--get-app-settings", "--json", "--json", "--json", "--json"}, "GetAppSettings file='' json=1"},
            {{"--get-app-settings", "--j", "--fi", "a"}, "GetAppSettings file='a' json=1"},
            {{"--get-app-settings", "-", "a", "-"}, "GetAppSettings file='a' json=1"},
            {{"--get-app-settings", "", "a"}, "GetAppSettings file='a' json=0"},
            {{"-C", "--get-container-settings", "--js", "-x", "", "B"},
             "GetContainerSettings file='' json=1 <-x> <> <B>"},
            {{"-N", "--get-net-settings", "--file", "f", "--"}, "GetNetSettings file='f' json=1"},
            {{"-T", "--get-settings", "T"}, "GetSettings file='' task=T"},
            {{"--get-settings", "T", "A", "--json", "B", "A"}, "GetSettingsJson file='' task=T <A> <B> <A>"},
            {{"--get-settings", "12", "--file", "out.ini", "x", "y", "z", "w"},
             "GetSettings file='out.ini' task=12 <x> <y> <z> <w>"},
            {{"-T", "--export-settings"}, "ExportSettings file=''"},
            {{"--export-settings", "--file", "a", "--json"}, "ExportSettingsJson file='a'"},
            {{"-T", "--import-settings"}, "ImportSettings file=''"},
            {{"--import-settings", "--json", "--file", "x"}, "ImportSettingsJson file='x'"},
        },
        Describe);
}

TEST(SettingsParsersTest, BadCommandLinesAreRefusedInTheirOrder) {
    // "--set-settings" wants its options whole, so "--fi" and "--" are unknown, and a repeat is
    // "already set". Its conflicts name the first edit in byte order, not the first typed: with
    // "--add-path", "--add-exclusion" and "--file" the text names "--add-exclusion". Where the
    // number of words is limited, that comes first: a second "--file" with its value makes four
    // words, too many for "--export-settings" but within the limit of "--get-app-settings", which
    // calls the option unknown.
    vorn_test::ExpectInvalidSyntax({
        // Changes.
        {{"--set-app-settings", "--file", "a", "--file", "b"}, "Unknown argument: '--file'"},
        {{"--set-app-settings", "--js"}, "Unknown argument: '--js'"},
        {{"-T", "--set-app-settings", "--accept-ixa", "--accept-ixa"},
         "Option '--accept-ixa' is already set"},
        {{"--set-app-settings", "--file"}, kMissingFile},
        {{"--set-net-settings", "--file", "--json"}, kMissingFile},
        {{"--set-container-settings", "--accept-ixa"}, "Unknown argument: '--accept-ixa'"},
        {{"--set-settings", "T"}, kWrongCount},
        {{"--set-settings", "T", "--fi", "a"}, "Unknown argument: '--fi'"},
        {{"--set-settings", "T", "--", "a"}, "Unknown argument: '--'"},
        {{"--set-settings", "T", "--file", "a", "--file", "b"}, "Option '--file' is already set"},
        {{"--set-settings", "T", "--json", "--json"}, "Option '--json' is already set"},
        {{"--set-settings", "T", "--add-path", "--json"}, "Missing required value for argument '--add-path'"},
        {{"--set-settings", "T", "--del-exclusion"}, "Missing required value for argument '--del-exclusion'"},
        {{"-T", "--set-settings", "T", "--set-to-default", "k=v"},
         "Could not set settings and reset to default state simultaneously"},
        {{"--set-settings", "T", "--file", "f", "--set-to-default"},
         "Could not set settings and reset to default state simultaneously"},
        {{"--set-settings", "T", "--add-path", "/a", "--add-exclusion", "/x", "--file", "f"},
         "The '--file' and '--add-exclusion' options cannot be used simultaneously"},
        {{"--set-settings", "T", "k=v", "--del-path", "/p"},
         "The 'individual' and '--del-path' options cannot be used simultaneously"},
        {{"-T", "--set-settings", "T", "--file", "f", "k=v"},
         "The '--file' and 'individual' options cannot be used simultaneously"},
        // Outputs and transfers.
        {{"-T", "--get-app-settings", "--json", "--json", "--json", "--json", "--json"}, kWrongCount},
        {{"--get-app-settings", "--file", "a", "--file", "b"}, "Unknown argument: '--file'"},
        {{"--get-app-settings", "x"}, "Unknown argument: 'x'"},
        {{"--export-settings", "--file", "a", "--file", "b"}, kWrongCount},
        {{"--export-settings", "--file", "--json"}, kMissingFile},
        {{"--export-settings", "a"}, "Unknown argument: 'a'"},
        {{"--import-settings", "--json", "--file"}, kMissingFile},
        {{"--get-container-settings", "a", "b", "c", "d", "e"}, kWrongCount},
        {{"--get-container-settings", "--jsonx"}, "Unknown argument: '--jsonx'"},
        {{"--get-net-settings", "--file", "a", "--fi", "b"}, "Unknown argument: '--fi'"},
        {{"--get-settings"}, kWrongCount},
        {{"--get-settings", "T", "--x"}, "Unknown argument: '--x'"},
    });
    // A name that begins with a digit is read as an ID and must be digits throughout: "1a" fails,
    // "7" passes in the test of changes. A leading zero is refused for "012" and "01", and the 20
    // digits of the second row are too many.
    vorn_test::ExpectRefused<InvalidTaskIdentifierException>({
        {{"--set-settings", "012", "a=b"}, "Task ID must not start with a zero character"},
        {{"--set-settings", "12345678901234567890", "a=b"}, "Task ID is too long"},
        {{"--set-settings", "1a", "a=b"},
         "Task name must not start with a number. Task ID may contain numbers only."},
        {{"--get-settings", "01"}, "Task ID must not start with a zero character"},
    });
    // The exception's text is the offending word itself. A setting needs an equals sign with a
    // name before it, so "=v" fails for its empty name and "-x" for the missing sign, though
    // "-x=1" is accepted by "--set-app-settings".
    vorn_test::ExpectRefused<qel::tools::InvalidKeyValueException>({
        {{"-T", "--set-settings", "T", "a"}, "a"},
        {{"--set-app-settings", "=v"}, "=v"},
        {{"--set-net-settings", "-x"}, "-x"},
    });
}

}  // namespace
