#pragma once

// Creation of the control tool's parsers and actions as framework objects: memory from the local
// locator's allocator, the object's allocator, tracer and locator taken in its construction, one
// reference for the caller. The run's thread.

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/object/object.h"

namespace qel::control {

// A new T with one reference. A locator without an allocator, running out of memory or a failing
// construction (traced through the locator's tracer) throws InternalOzuException "Cannot create
// instance" with the result code; nothing is kept then.
template <class T>
ozu::objptr_t<T> CreateAction(ozu::IServiceLocator* locator) {
    ozu::objptr_t<T> object;
    const result_t result = ozu::CreateInstance(locator, object.Ref());
    if (OZU_FAILED(result)) {
        throw remote_actions::InternalOzuException("Cannot create instance", result);
    }
    return object;
}

}  // namespace qel::control
