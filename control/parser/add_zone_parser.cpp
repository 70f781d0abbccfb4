// -F --add-zone <zone> --address <address>

#include <limits>
#include <string>

#include "control/command_interfaces/command_exceptions.h"
#include "control/parser/firewall_options.h"
#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "localization/translator.h"
#include "remote_actions/firewall/firewall_add_zone.h"

namespace qel::control {

template <>
ParsedAction<kFirewallAddZoneParser> ParserT<kFirewallAddZoneParser>::Parse() const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    CheckWordCount(argc, 1, std::numeric_limits<int>::max());
    // The first word is the zone whatever it holds, an option word included.
    const std::string zone = argv[0];
    std::string address;
    FirewallOptions().Text("--address", address).Read(argc, argv, 1);
    if (address.empty()) {
        throw remote_actions::InvalidSyntaxException(TranslationInnards::Tr(Msg::MissingAddress, 0));
    }
    return remote_actions::FirewallAddZone::Create(GetServiceLocator(), zone, address);
}

}  // namespace qel::control
