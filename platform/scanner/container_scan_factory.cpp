#include "platform/scanner/container_scan_factory.h"

namespace platform::scanner {

result_t ContainerScanFactory::CreateScanContainerTask(const ozu::types::string8_t&, qel::IQelTask**,
                                                       const ozu::optional_t<qel::UserCred>&) {
    return ozu::eRefusedByPlatform;
}

}  // namespace platform::scanner
