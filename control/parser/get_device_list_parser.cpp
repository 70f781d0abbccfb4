// -D --get-device-list [--json]

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/inventory/get_device_list.h"

namespace qel::control {

// Creates the device list action with the JSON flag as its one option; Spelling::Abbreviated lets
// a shortened --json count too.
template <>
ParsedAction<kGetDeviceListParser> ParserT<kGetDeviceListParser>::Parse() const {
    return remote_actions::GetDeviceList::Create(GetServiceLocator(),
                                                 ReadJsonFlag(argc, argv, Spelling::Abbreviated));
}

}  // namespace qel::control
