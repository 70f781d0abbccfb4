#pragma once

// The framework's own interfaces on the control channel. Every remote interface also answers
// QueryInterface remotely; ozu::IObject itself has no methods of its own to carry.

#include "ozu/rtl/object.h"
#include "remote/transport_interfaces/remote_declaration.h"

template <>
struct ozu::remoting::RemoteInterface<ozu::IObject> {
    using Methods = MethodList<>;
};

template <>
struct ozu::remoting::RemoteInterface<ozu::IServiceLocator> {
    using Methods = MethodList<&ozu::IServiceLocator::GetService>;
};
