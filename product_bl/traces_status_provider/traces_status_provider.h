#pragma once
// qel::TracesStatusProvider: answers qel::ITracesStatusProvider from the current application settings,
// asked for on every call; the tracer is not consulted, so a start-up log kept open by
// General.StartupTraces does not count. Requires the allocator and the tracer in its locator, and the
// application settings provider there when it is asked. Any thread may call it.

#include "ozu/object/object.h"
#include "product_bl/traces_status_provider/traces_status_interface.h"

namespace qel {

class TracesStatusProvider : public ozu::object::Ifaces<ITracesStatusProvider>,
                             public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                             private ozu::NonCopyable {
public:
    // Throws ozu::GetInterfaceException when the locator lacks the allocator or the tracer.
    explicit TracesStatusProvider(ozu::IServiceLocator* locator);

    result_t IsTracingEnabled(bool& enabled) const override;
};

}  // namespace qel
