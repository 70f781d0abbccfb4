#pragma once
// qel::IChannelConfigurator: the service's own controls of its trace channel, beside the level of the
// framework's channel configurator: the start-up log and the main trace file apart. Queried on the
// channel that the tracer has installed; any thread may call it.

#include <cstdint>

#include "ozu/rtl/object.h"

namespace qel {

class IChannelConfigurator : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xC004173F);

    // Ends the start-up log with its trailer; the main trace file goes on. sOk, also when it was closed.
    virtual result_t DisableStartupLogger() = 0;
    // True while the start-up log is open.
    virtual bool IsStartupLoggerEnabled() = 0;
    // Opens a main trace file for a level other than 0 when none is open, closes it for 0, then keeps
    // the level. sOk, also when no file could be opened.
    virtual result_t SetMainLoggerTracerLevel(uint32_t level) = 0;

protected:
    ~IChannelConfigurator() = default;
};

}  // namespace qel
