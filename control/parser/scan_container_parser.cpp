// -T --scan-container <container|image[:tag]>

#include <string>
#include <vector>

#include "control/parser/parser.h"
#include "control/parser/parser_tools.h"
#include "remote_actions/scans/scan_container.h"

namespace qel::control {

template <>
ParsedAction<kScanContainerParser> ParserT<kScanContainerParser>::Parse() const {
    CheckWordCount(argc, 1, 1);
    const std::string word = argv[0];
    if (word.starts_with("--")) {
        ThrowUnknownArgument(argv[0]);
    }
    // The name is judged by the service, which knows the containers and images.
    return remote_actions::ScanContainer::Create(GetServiceLocator(), {word});
}

}  // namespace qel::control
