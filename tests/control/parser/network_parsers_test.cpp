/*
 * Turns command lines for application, category and device lists, host blocking, certificates and
 * web traffic exclusions into actions and checks what the actions hold. Accepted lines go through
 * the real command table, and Describe writes the resulting action as one line of text that must
 * match the expected one exactly. Refused lines must throw the invalid syntax exception with the
 * given text. The last test reads the tracer instead, since making the network actions leaves
 * lines there. Nothing is run here; the checks stop at the parsed action.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "remote_actions/certificates/add_certificate.h"
#include "remote_actions/certificates/get_certificates_list.h"
#include "remote_actions/certificates/remove_certificate.h"
#include "remote_actions/host_blocker/allow_hosts.h"
#include "remote_actions/host_blocker/get_blocked_hosts.h"
#include "remote_actions/inventory/get_app_list.h"
#include "remote_actions/inventory/get_categories.h"
#include "remote_actions/inventory/get_device_list.h"
#include "remote_actions/network/network_clear_web_auto.h"
#include "remote_actions/network/network_query.h"
#include "tests/control/parser/parse_command.h"
#include "tests/support/fake_locator.h"

namespace {

using namespace qel::remote_actions;
using vorn_test::ParseCommand;

// The values an action of these commands holds, one line.
std::string Describe(IAction* action) {
    // The prefix comes from the class found by dynamic_cast, so a table row that selects the wrong
    // command shows up as different text even when the values agree. Flags print as 0 or 1 because
    // the stream keeps its default format.
    std::ostringstream out;
    if (auto* apps = dynamic_cast<GetAppList*>(action)) {
        out << "app-list json=" << apps->JsonOutput();
    } else if (auto* categories = dynamic_cast<GetCategories*>(action)) {
        out << "categories json=" << categories->JsonOutput();
    } else if (auto* devices = dynamic_cast<GetDeviceList*>(action)) {
        out << "device-list json=" << devices->JsonOutput();
    } else if (auto* allow = dynamic_cast<AllowHosts*>(action)) {
        out << "allow-hosts";
        // The brackets mark where a host begins and ends: an empty host prints as "[]", and one
        // host with a space in it cannot pass for two.
        for (const std::string& host : allow->Hosts()) {
            out << " [" << host << "]";
        }
    } else if (dynamic_cast<GetBlockedHosts*>(action) != nullptr) {
        out << "blocked-hosts";
    } else if (auto* add = dynamic_cast<AddCertificate*>(action)) {
        out << "add-certificate path=" << add->Path().view();
    } else if (auto* remove = dynamic_cast<RemoveCertificate*>(action)) {
        out << "remove-certificate identifier=" << remove->Identifier();
    } else if (dynamic_cast<GetCertificatesList*>(action) != nullptr) {
        out << "list-certificates";
    } else if (auto* query = dynamic_cast<NetworkQuery*>(action)) {
        out << "network-query kind=" << query->Kind();
    } else if (dynamic_cast<NetworkClearWebAuto*>(action) != nullptr) {
        out << "clear-web-auto";
    } else {
        // An unexpected class gives text that matches no row, so the comparison fails with a
        // readable message instead of a null pointer being used.
        out << "another action";
    }
    return out.str();
}

TEST(NetworkParsersTest, WordsReachTheActionAsTyped) {
    // The third value is onHeap. ExpectAccepted compares it with what the locator's allocator
    // owns, so the certificate rows, marked true, must give actions whose memory came from
    // elsewhere, and the unmarked rows must give actions from that allocator.
    const std::vector<vorn_test::AcceptedLine> lines = {
        {{"-A", "--get-app-list"}, "app-list json=0"},
        {{"--get-app-list", "--json"}, "app-list json=1"},
        {{"--get-categories"}, "categories json=0"},
        {{"--get-categories", "--json"}, "categories json=1"},
        // The group alone selects its one command.
        {{"-D"}, "device-list json=0"},
        {{"--get-device-list", "--json"}, "device-list json=1"},
        {{"--get-device-list", "--js"}, "device-list json=1"},
        {{"--get-device-list", "--"}, "device-list json=1"},
        {{"--get-device-list", "-"}, "device-list json=1"},
        {{"--get-device-list", ""}, "device-list json=1"},
        // Hosts keep their order and repeats; one dash or none makes a host.
        {{"--allow-hosts", "10.0.0.1", "-x", "10.0.0.1"}, "allow-hosts [10.0.0.1] [-x] [10.0.0.1]"},
        {{"--allow-hosts", ""}, "allow-hosts []"},
        {{"--get-blocked-hosts"}, "blocked-hosts"},
        {{"--add-certificate", "--file"}, "add-certificate path=--file", true},
        {{"--add-certificate", "/tmp/root ca.pem"}, "add-certificate path=/tmp/root ca.pem", true},
        {{"--remove-certificate", "AB:CD"}, "remove-certificate identifier=AB:CD", true},
        {{"--list-certificates"}, "list-certificates", true},
        {{"-N", "--query"}, "network-query kind="},
        {{"-N", "--query", "auto"}, "network-query kind=auto"},
        // The command refuses an unknown kind when it runs.
        {{"-N", "--query", "Auto"}, "network-query kind=Auto"},
        {{"-N", "--clear-web-auto-excluded"}, "clear-web-auto"},
    };
    // ParsedOnly ends the check of a row after its values and its memory; the action's Exec is not
    // called.
    vorn_test::ExpectAccepted(lines, Describe, nullptr, vorn_test::Exec::ParsedOnly);
}

TEST(NetworkParsersTest, BadCommandLinesAreRefused) {
    constexpr char kWrongCount[] = "Incorrect number of arguments";
    // The number of words is judged before their spelling: "--get-categories --json x" is a wrong
    // count, not an unknown 'x'. For the device list a prefix of "--json" passes only from "--"
    // down to nothing or from "--js" up, so "-j" and "--jsonx" are both unknown.
    vorn_test::ExpectInvalidSyntax({
        // "--json" whole, except for the device list
        {{"--get-app-list", "--js"}, "Unknown argument: '--js'"},
        {{"--get-app-list", ""}, "Unknown argument: ''"},
        {{"--get-app-list", "--json", "--json"}, kWrongCount},
        {{"--get-categories", "json"}, "Unknown argument: 'json'"},
        {{"--get-categories", "--json", "x"}, kWrongCount},
        {{"--get-device-list", "--jsonx"}, "Unknown argument: '--jsonx'"},
        {{"--get-device-list", "json"}, "Unknown argument: 'json'"},
        {{"--get-device-list", "-j"}, "Unknown argument: '-j'"},
        {{"--get-device-list", "--json", "--json"}, kWrongCount},
        // hosts
        {{"--allow-hosts"}, kWrongCount},
        {{"--allow-hosts", "10.0.0.1", "--json"}, "Unknown argument: '--json'"},
        {{"--allow-hosts", "--", "10.0.0.1"}, "Unknown argument: '--'"},
        {{"--get-blocked-hosts", "x"}, kWrongCount},
        // certificates
        {{"--list-certificates", "x"}, kWrongCount},
        {{"--add-certificate"}, kWrongCount},
        {{"--add-certificate", "a.pem", "b.pem"}, kWrongCount},
        {{"--remove-certificate"}, kWrongCount},
        {{"--remove-certificate", "a", "b"}, kWrongCount},
        // web traffic exclusions
        {{"-N", "--query", "a", "b"}, kWrongCount},
        {{"-N", "--clear-web-auto-excluded", "x"}, kWrongCount},
    });
}

TEST(NetworkParsersTest, NetworkActionsTraceTheirMaking) {
    vorn_test::ComponentLocator locator;
    // The returned action is dropped at once. The lines stay, because the tracer belongs to the
    // locator, which lives until the end of the test.
    ParseCommand(&locator, {"-N", "--query", "ux"});
    ParseCommand(&locator, {"-N", "--clear-web-auto-excluded"});
    const std::vector<std::string> lines = locator.tracer.Texts(ozu::eTraceDebug);
    // Only presence is asked for, so further lines or another order do not break the test. The
    // whole line must be equal; a longer line containing the word does not count.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "SetCommand"), lines.end());
    // This line is the constructor's full signature, so renaming the class, its namespace or the
    // parameter type means changing the text here too.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "qel::remote_actions::NetworkClearWebAuto::NetworkClearWebAuto(ozu::IServiceLocator*)"),
        lines.end());
}

}  // namespace
