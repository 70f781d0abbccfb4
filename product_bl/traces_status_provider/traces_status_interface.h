#pragma once
// qel::ITracesStatusProvider: whether the application settings switch tracing on. Served inside the
// service and, through its proxy, to control-channel clients; any thread may ask.

#include "ozu/rtl/object.h"

namespace qel {

class ITracesStatusProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xC0928405);

    // enabled is true when the settings' trace level is not None. enabled is written only when the
    // result is sOk.
    virtual result_t IsTracingEnabled(bool& enabled) const = 0;

protected:
    ~ITracesStatusProvider() = default;
};

}  // namespace qel
