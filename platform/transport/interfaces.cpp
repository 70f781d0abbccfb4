/*
 * Keeps one process-wide table from interface id to the InterfaceInfo that describes it, and
 * gathers a connection's services from a locator. The table starts with IObject and
 * IServiceLocator and grows through AddInterface or a CarriedTable object, which both end in the
 * same Add; nothing is removed. Lookups share its lock and additions hold it alone.
 */
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "ozu/object/object.h"
#include "platform/transport/services.h"
#include "qel_common/transport/framework_interfaces.h"

namespace platform::transport {
namespace {

class InterfaceTable {
public:
    InterfaceTable() { Seed(ozu::remoting::InterfaceList<ozu::IObject, ozu::IServiceLocator>{}); }

    const InterfaceInfo* Find(ozu::iid_t iid) const noexcept {
        std::shared_lock lock(m_mutex);
        const auto found = m_infos.find(iid);
        // The pointer stays usable after the lock is released: entries are not erased, and the
        // infos live outside the map, so its growth does not move them.
        return found == m_infos.end() ? nullptr : found->second;
    }

    void Add(const InterfaceInfo& info) {
        std::unique_lock lock(m_mutex);
        // The first info for an id stays; a later one with the same id is ignored without an
        // error. Only the address is kept, so info must outlive every lookup.
        m_infos.emplace(info.iid, &info);
    }

private:
    template <class... I>
    void Seed(ozu::remoting::InterfaceList<I...>) {
        (m_infos.emplace(ozu::IidOf<I>(), &InterfaceOf<I>()), ...);
    }

    mutable std::shared_mutex m_mutex;
    std::unordered_map<ozu::iid_t, const InterfaceInfo*> m_infos;
};

InterfaceTable& Table() {
    static InterfaceTable table;
    return table;
}

class CarriedTable : public ozu::object::Ifaces<ICarriedInterfaces> {
public:
    result_t Carry(const InterfaceInfo* const* infos, uint32_t count) override {
        if (infos == nullptr && count != 0) {
            return ozu::eInvalidArgument;
        }
        // All entries are checked before the first is added, so a null among them leaves the table
        // unchanged. Running out of memory later can leave the earlier ones added; repeating the
        // call is harmless, as duplicates are ignored.
        for (uint32_t i = 0; i < count; ++i) {
            if (infos[i] == nullptr) {
                return ozu::eInvalidArgument;
            }
        }
        try {
            for (uint32_t i = 0; i < count; ++i) {
                Table().Add(*infos[i]);
            }
            return ozu::sOk;
        } catch (...) {
            return ozu::eOutOfMemory;
        }
    }
};

}  // namespace

const InterfaceInfo* FindInterface(ozu::iid_t iid) noexcept {
    return Table().Find(iid);
}

void AddInterface(const InterfaceInfo& info) {
    Table().Add(info);
}

result_t CreateCarriedInterfaces(ozu::remoting::ICarriedInterfaces** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        *out = ozu::objptr_t<ICarriedInterfaces>(
                   ozu::detail::ObjectImpl<CarriedTable, ozu::abi_v2_allocator>::Create(), false)
                   .Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::eOutOfMemory;
    }
}

result_t Services::FromLocator(ozu::IServiceLocator* locator, std::shared_ptr<Services>& out) {
    if (locator == nullptr) {
        return ozu::eInvalidArgument;
    }
    auto services = std::make_shared<Services>();
    const result_t result = ozu::GetInterface(locator, services->allocator.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    // The others are optional: without them some values cannot travel, which their calls report.
    ozu::GetInterface(locator, services->tracer.Ref());
    ozu::GetInterface(locator, services->serializer.Ref());
    ozu::GetInterface(locator, services->metaInfo.Ref());
    // Set last, so that a locator without an allocator leaves the caller's pointer as it was.
    out = std::move(services);
    return ozu::sOk;
}

}  // namespace platform::transport
