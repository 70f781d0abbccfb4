// The least client of the cloud-network, network-agent and monitoring-agent interfaces of the running
// service, as those agents would call them: it connects to the control socket as the program it was
// started as, makes the call of one command and prints what came back, one "name=value" line each,
// results as 0x followed by eight hex digits; a text comes back as one "line=" a line.
//
//   agent_client install-blob <file> <initiator kind> <uid> <user name>
//   agent_client uninstall-blob <initiator kind> [<uid> <user name>]
//   agent_client set-proxy <use 0|1> <server>
//   agent_client get-proxy
//   agent_client set-default
//   agent_client set-pcloud <0|1>
//   agent_client set-ports [<number>/<tcp|udp>...]
//   agent_client group <name> [field...]
//   agent_client service <id> [field...]
//   agent_client on-demand <type>
//   agent_client under-policy
//
// Exit status 0 when the service answered, 1 for a command it does not know, 2 when the service could
// not be reached, 3 when it does not give the interface.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ozu/text/convert.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "tests/support/control_client.h"

namespace {

namespace info = mdr::agent::product_info;

void PrintText(const ozu::types::string8_t& text) {
    std::istringstream lines{std::string(text.view())};
    for (std::string line; std::getline(lines, line);) {
        std::printf("line=%s\n", line.c_str());
    }
}

// The initiator named by the arguments from first on: a kind, then a user id and name when given.
qel::InitiatorInfo Initiator(int argc, char** argv, int first) {
    qel::InitiatorInfo initiator{static_cast<qel::types::Initiator::Type>(std::atoi(argv[first])), {}};
    if (argc > first + 2) {
        initiator.user = qel::UserInfo{static_cast<std::uint32_t>(std::atoi(argv[first + 1])),
                                       ozu::text::NativeToUtf16(argv[first + 2])};
    }
    return initiator;
}

info::FieldFilter Filter(int argc, char** argv, int first) {
    info::FieldFilter filter;
    for (int i = first; i < argc; ++i) {
        filter.fields.push_back(ozu::types::string8_t(argv[i]));
    }
    return filter;
}

int InstallBlob(ozu::IServiceLocator* remote, int argc, char** argv) {
    std::ifstream file(argv[2], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto manager = vorn_test::FetchOrExit<qel::IMdrBlobManager>(remote);
    vorn_test::PrintResult("result",
                           manager->InstallBlob({begin, begin + bytes.size()}, Initiator(argc, argv, 3)));
    return 0;
}

int SetPorts(ozu::IServiceLocator* remote, int argc, char** argv) {
    ozu::types::vector_t<qel::TelvoPort> ports;
    for (int i = 2; i < argc; ++i) {
        const char* slash = std::strchr(argv[i], '/');
        if (slash == nullptr) {
            return 1;
        }
        ports.push_back({static_cast<std::uint16_t>(std::atoi(argv[i])),
                         std::strcmp(slash + 1, "udp") == 0 ? qel::TelvoPort::Protocol::Udp
                                                            : qel::TelvoPort::Protocol::Tcp});
    }
    vorn_test::PrintResult("result", vorn_test::FetchOrExit<qel::ITelvoPorts>(remote)->SetTelvoPorts(ports));
    return 0;
}

int Run(ozu::IServiceLocator* remote, int argc, char** argv) {
    const std::string command = argv[1];
    if (command == "install-blob" && argc > 3) {
        return InstallBlob(remote, argc, argv);
    }
    if (command == "uninstall-blob" && argc > 2) {
        vorn_test::PrintResult("result", vorn_test::FetchOrExit<qel::IMdrBlobManager>(remote)->UninstallBlob(
                                             Initiator(argc, argv, 2)));
        return 0;
    }
    if (command == "set-proxy" && argc > 3) {
        const qel::settings::PmxIxaSettings settings{std::strcmp(argv[2], "1") == 0,
                                                     ozu::text::NativeToUtf16(argv[3])};
        vorn_test::PrintResult(
            "result", vorn_test::FetchOrExit<qel::IIxaProxySettings>(remote)->SetProxySettings(settings));
        return 0;
    }
    if (command == "get-proxy") {
        qel::settings::PmxIxaSettings settings;
        vorn_test::PrintResult(
            "result", vorn_test::FetchOrExit<qel::IIxaProxySettings>(remote)->GetProxySettings(settings));
        std::printf("useProxy=%d\n", settings.useProxy ? 1 : 0);
        std::printf("proxyServer=%s\n", ozu::text::Utf16ToUtf8<std::string>(settings.proxyServer).c_str());
        return 0;
    }
    if (command == "set-default") {
        vorn_test::PrintResult("result",
                               vorn_test::FetchOrExit<qel::IIxaProxySettings>(remote)->SetToDefault());
        return 0;
    }
    if (command == "set-pcloud" && argc > 2) {
        vorn_test::PrintResult("result",
                               vorn_test::FetchOrExit<qel::IPCloudModeControl>(remote)->SetPCloudMode(
                                   std::strcmp(argv[2], "1") == 0));
        return 0;
    }
    if (command == "set-ports") {
        return SetPorts(remote, argc, argv);
    }
    if ((command == "group" || command == "service") && argc > 2) {
        ozu::types::string8_t text;
        vorn_test::PrintResult(
            "result",
            command == "group"
                ? vorn_test::FetchOrExit<info::IProductSettingsProvider>(remote)->GetProductSettingsGroup(
                      ozu::text::NativeToUtf16(argv[2]), Filter(argc, argv, 3), text)
                : vorn_test::FetchOrExit<info::IServiceInfoProvider>(remote)->GetServiceSettings(
                      static_cast<std::uint32_t>(std::atoi(argv[2])), Filter(argc, argv, 3), text));
        PrintText(text);
        return 0;
    }
    if (command == "on-demand" && argc > 2) {
        info::NameList names;
        vorn_test::PrintResult(
            "result", vorn_test::FetchOrExit<info::IOnDemandTaskInfoProvider>(remote)->GetOnDemandTaskNames(
                          ozu::text::NativeToUtf16(argv[2]), names));
        for (const auto& name : names) {
            std::printf("task=%s\n", ozu::text::Utf16ToUtf8<std::string>(name).c_str());
        }
        return 0;
    }
    if (command == "under-policy") {
        vorn_test::PrintResult(
            "result", vorn_test::FetchOrExit<info::IProductSettingsProvider>(remote)->IsProductUnderPolicy());
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    return vorn_test::RunClientProgram(argc, argv, Run);
}
