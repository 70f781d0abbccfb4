// -H --allow-hosts <host>...

#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/host_blocker/allow_hosts.h"

namespace qel::control {

template <>
ParsedAction<kAllowHostsParser> ParserT<kAllowHostsParser>::Parse() const {
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    std::vector<std::string> hosts;
    hosts.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        // A word with one dash, or none at all, is a host; the command reads it as an address.
        if (std::string_view(argv[i]).starts_with("--")) {
            ThrowUnknownArgument(argv[i]);
        }
        hosts.emplace_back(argv[i]);
    }
    return remote_actions::AllowHosts::Create(GetServiceLocator(), std::move(hosts));
}

}  // namespace qel::control
