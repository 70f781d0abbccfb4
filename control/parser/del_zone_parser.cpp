// -F --del-zone <zone> [--address <address>] [--index <index>]

#include <cstdint>
#include <limits>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/firewall_options.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/translator.h"
#include "remote_actions/firewall/firewall_del_zone.h"

namespace qel::control {

template <>
ParsedAction<kFirewallDelZoneParser> ParserT<kFirewallDelZoneParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    // The first word is the zone whatever it holds, an option word included.
    const std::string zone = argv[0];
    std::string address;
    ozu::optional_t<std::uint32_t> index;
    FirewallOptions().Text("--address", address).Number("--index", index).Read(argc, argv, 1);
    if (address.empty() && !index) {
        throw remote_actions::InvalidSyntaxException(
            TranslationInnards::Tr(Msg::MissingAddressOrAddressIndex, 0));
    }
    return remote_actions::FirewallDelZone::Create(GetServiceLocator(), zone, address, index);
}

}  // namespace qel::control
