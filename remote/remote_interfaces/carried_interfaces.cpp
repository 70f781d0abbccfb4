/*
 * Expands the CarriedInterfaces type list into an array of interface descriptions and hands it to
 * the transport's table, found through the locator; a failed lookup returns early with nothing
 * handed over.
 */
#include "remote/remote_interfaces/carried_interfaces.h"

#include "qel_common/transport/marshal.h"
#include "qel_common/transport/transport_interfaces.h"

namespace qel::remote {
namespace {

template <class... I>
result_t Carry(ozu::remoting::ICarriedInterfaces& table, ozu::remoting::InterfaceList<I...>) {
    // Static, so the array is filled once and outlives the call.
    static const ozu::remoting::InterfaceInfo* const kInfos[] = {&ozu::remoting::InterfaceOf<I>()...};
    return table.Carry(kInfos, sizeof...(I));
}

}  // namespace

result_t CarryInterfaces(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::remoting::ICarriedInterfaces> table;
    OZU_RETURN_IF_FAILED(ozu::GetInterface(locator, table.Ref()));
    return Carry(*table, ozu::remoting::CarriedInterfaces{});
}

}  // namespace qel::remote
