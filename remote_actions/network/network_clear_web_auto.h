#pragma once

// NetworkClearWebAuto: `-N --clear-web-auto-excluded`, the exclusions that web traffic protection added
// by itself for sites it could not scan, cleared. Made by its parser through the local locator
// (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"

namespace qel::remote_actions {

class NetworkClearWebAuto : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>,
                            public ozu::object::Ifaces<IAction> {
public:
    explicit NetworkClearWebAuto(ozu::IServiceLocator* locator);

    // Empties the automatic exclusions; throws ozu::CheckResultFailedException when the service gives
    // no web protection or the clearing fails.
    CommandResult Exec(ozu::IServiceLocator* remote) override;
};

}  // namespace qel::remote_actions
