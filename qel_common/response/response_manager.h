#pragma once

// The response manager: a component of the platform that takes the raw response messages of
// administration clients, each for the client id it names. Found through the service locator; its
// implementations must accept calls from any thread and report failures through result codes only.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace qel {

namespace response {

using ClientId = std::uint32_t;

}  // namespace response

class IResponseManager : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x421C5DC6);

    virtual result_t RawResponse(response::ClientId client, const ozu::types::string8_t& message) = 0;

protected:
    ~IResponseManager() = default;
};

}  // namespace qel
