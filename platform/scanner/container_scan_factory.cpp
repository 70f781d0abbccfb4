/*
 * Refuses each request for a container scan task with one fixed result, without looking at its
 * arguments.
 */
#include "platform/scanner/container_scan_factory.h"
#include "qel_common/types/result_codes.h"

namespace platform::scanner {

result_t ContainerScanFactory::CreateScanContainerTask(const ozu::types::string8_t&, qel::IQelTask**,
                                                       const ozu::optional_t<qel::UserCred>&) {
    return qel::eRefusedByPlatform;
}

}  // namespace platform::scanner
