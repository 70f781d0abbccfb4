#pragma once
// What every server and connection of one transport shares: the platform services that values need
// and the table of interfaces the transport carries. Immutable after creation; any thread.

#include <atomic>
#include <memory>

#include "ozu/containers/allocator.h"
#include "ozu/rtl/object.h"
#include "ozu/streams/binary_serializer.h"
#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/transport/marshal.h"

namespace platform::transport {

// The frame, the codec and the interfaces' calls and dispatch are the transport's own language.
using namespace ozu::remoting;

struct Services {
    ozu::objptr_t<ozu::IAllocator> allocator;
    ozu::objptr_t<ozu::ITracer> tracer;                // may be empty
    ozu::objptr_t<ozu::IBinarySerializer> serializer;  // empty: described structures cannot travel
    ozu::objptr_t<ozu::IMetaInfoLookup> metaInfo;      // empty: any_struct_t values cannot be received
    std::atomic<uint32_t> activations{0};

    // Takes what the locator has of the services above; only the allocator is required.
    static result_t FromLocator(ozu::IServiceLocator* locator, std::shared_ptr<Services>& out);
};

// The carried interface of id iid, or null. The table holds the framework's IObject and
// IServiceLocator and what AddInterface added (ICarriedInterfaces::Carry adds through it).
const InterfaceInfo* FindInterface(ozu::iid_t iid) noexcept;

// Carries one more interface (declared with ozu::remoting::RemoteInterface): AddInterface(InterfaceOf<I>()).
// An id that is carried already keeps its first declaration.
void AddInterface(const InterfaceInfo& info);

// The table as the locator offers it (ICarriedInterfaces).
result_t CreateCarriedInterfaces(ozu::remoting::ICarriedInterfaces** out);

}  // namespace platform::transport
