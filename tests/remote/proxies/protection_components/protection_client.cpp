// A small client of the control socket for the end-to-end tests of the protection components, until
// the control tool's commands for them exist: it connects as the control tool does, makes one call and
// prints its result code ("result=0x........") and what it brought back, one item a line. Exit status
// 0 when the call was made, 2 when the service or the interface could not be reached, 1 for a wrong
// command line.
//
//   protection_client grant|revoke <role bits> <user>
//   protection_client users
//   protection_client add-certificate <file> | certificates | remove-certificate <fingerprint>
//   protection_client firewall <family 0|1> <table>
//   protection_client make-certificate <common name> <file>   (no service: writes a PEM certificate)
//   protection_client blocked-hosts | allow-hosts <address[/prefix]>...

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ozu/object/object.h"
#include "ozu/text/convert.h"
#include "remote/remote_interfaces/protection_interfaces.h"
#include "tests/platform/certificates/test_certificate.h"
#include "tests/support/control_client.h"

namespace {

using ozu::objptr_t;

constexpr char kSocket[] = "/var/run/bl4control";

std::string Narrow(const ozu::types::string8_t& text) {
    return std::string(text.data(), text.size());
}

void PrintResult(result_t result) {
    std::printf("result=0x%08x\n", static_cast<unsigned>(result));
}

template <class I>
bool Fetch(const vorn_test::ControlClient& remote, objptr_t<I>& object) {
    const result_t result = remote.Get(object);
    if (OZU_FAILED(result)) {
        std::fprintf(stderr, "no interface 0x%08x: 0x%08x\n", ozu::IidOf<I>(), static_cast<unsigned>(result));
        return false;
    }
    return true;
}

// The call named by the arguments; 1 for arguments that name none.
int Call(const vorn_test::ControlClient& remote, const std::vector<std::string>& args) {
    const std::string& command = args[0];
    const qel::InitiatorInfo initiator;  // as the control tool sends it: User, no user
    if ((command == "grant" || command == "revoke") && args.size() == 3) {
        objptr_t<qel::IQelUserManager> users;
        if (!Fetch(remote, users)) {
            return 2;
        }
        const auto role = static_cast<qel::Role::Type>(std::stoul(args[1]));
        PrintResult(command == "grant" ? users->GrantRole(args[2].c_str(), role, {})
                                       : users->RevokeRole(args[2].c_str(), role, {}));
        return 0;
    }
    if (command == "users" && args.size() == 1) {
        objptr_t<qel::IQelUserManager> users;
        if (!Fetch(remote, users)) {
            return 2;
        }
        qel::QelUserList list;
        PrintResult(users->GetUserList(list));
        for (const auto& user : list) {
            std::printf("%u %s %u\n", user.uid, Narrow(user.name).c_str(), static_cast<unsigned>(user.roles));
        }
        return 0;
    }
    if (command == "add-certificate" && args.size() == 2) {
        std::ifstream file(args[1], std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        objptr_t<qel::root_certificates::ICertificateManager> store;
        if (!Fetch(remote, store)) {
            return 2;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        PrintResult(store->AddCertificate(ozu::types::blob_t(data, data + bytes.size()), initiator));
        return 0;
    }
    if (command == "certificates" && args.size() == 1) {
        objptr_t<qel::root_certificates::ICertificateManager> store;
        if (!Fetch(remote, store)) {
            return 2;
        }
        qel::root_certificates::CertificatesList list;
        PrintResult(store->GetCertificatesList(list));
        for (const auto& certificate : list) {
            std::printf("%s %s\n", Narrow(certificate.sha256Fingerprint).c_str(),
                        Narrow(certificate.subject).c_str());
        }
        return 0;
    }
    if (command == "remove-certificate" && args.size() == 2) {
        objptr_t<qel::root_certificates::ICertificateManager> store;
        if (!Fetch(remote, store)) {
            return 2;
        }
        PrintResult(store->RemoveCertificate(args[1].c_str(), initiator));
        return 0;
    }
    if (command == "firewall" && args.size() == 3) {
        objptr_t<qel::firewall::IFirewallState> firewall;
        if (!Fetch(remote, firewall)) {
            return 2;
        }
        qel::firewall::State state;
        PrintResult(firewall->GetState(static_cast<qel::types::IPAddressFamily::Type>(std::stoul(args[1])),
                                       args[2].c_str(), state));
        for (const auto& chain : state) {
            std::printf("%s", Narrow(chain.name).c_str());
            for (const auto& rule : chain.rules) {
                std::printf(" |");
                for (const auto& word : rule.matches) {
                    std::printf(" %s", Narrow(word).c_str());
                }
                std::printf(" %s", rule.isGoto ? "-g" : "-j");
                for (const auto& word : rule.target) {
                    std::printf(" %s", Narrow(word).c_str());
                }
            }
            std::printf("\n");
        }
        return 0;
    }
    if (command == "blocked-hosts" && args.size() == 1) {
        objptr_t<qel::host_blocker::IHostBlockerState> blocker;
        if (!Fetch(remote, blocker)) {
            return 2;
        }
        qel::host_blocker::BlockedHostsList hosts;
        PrintResult(blocker->GetBlockedHosts(hosts));
        for (const auto& host : hosts) {
            std::printf("%u %016llx %016llx %lld %lld\n", host.host.family,
                        static_cast<unsigned long long>(host.host.high),
                        static_cast<unsigned long long>(host.host.low),
                        static_cast<long long>(host.blockTime), static_cast<long long>(host.unblockTime));
        }
        return 0;
    }
    if (command == "allow-hosts" && args.size() >= 2) {
        ozu::types::vector_t<qel::host_blocker::IpAddress> networks;
        for (std::size_t i = 1; i < args.size(); ++i) {
            const qel::tools::IpNetworkWithMask network = qel::tools::NetworkFromString(args[i].c_str());
            networks.push_back({network.address, network.mask});
        }
        objptr_t<qel::host_blocker::IHostBlockerState> blocker;
        if (!Fetch(remote, blocker)) {
            return 2;
        }
        PrintResult(blocker->AllowHosts(networks, initiator));
        return 0;
    }
    std::fprintf(stderr, "unknown command\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s command [arguments]\n", argv[0]);
        return 1;
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args[0] == "make-certificate" && args.size() == 3) {
        std::ofstream(args[2]) << vorn_test::MakeTestCertificate(args[1].c_str(), 0x5EED).pem;
        return 0;
    }
    const vorn_test::ControlClient client(kSocket);
    if (!client.Connected()) {
        std::fprintf(stderr, "the service cannot be reached\n");
        return 2;
    }
    return Call(client, args);
}
