#pragma once
// Builds the platform's root service locator with its services: allocator, tracer (with its
// configurator), thread-pool factory and timer. Called once when the platform starts, from one
// thread; the locator it returns may then be used from any thread. Releasing the last reference
// stops the services in reverse order.

#include <string>

#include "ozu/rtl/object.h"
#include "platform/tracer/tracer.h"

namespace platform {

struct RootServicesOptions {
    TracerOptions tracer;
};

// The root locator with one reference in *out; the first failing step's result otherwise, with
// nothing left running.
result_t CreateRootServices(const RootServicesOptions& options, ozu::IServiceLocator** out);

}  // namespace platform
