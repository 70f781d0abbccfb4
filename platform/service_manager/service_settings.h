#pragma once
// The service manager's IServiceManager: the settings of the platform's services, one described
// structure a service class, binary-serialized (doc/binary_serializer.md) in the settings database under
// the key "service-settings/<class id in 8 hex digits>" (doc/kvdb_format.md). Revisions count the writes
// of each class since the service manager started. Any thread may call it; one mutex orders the calls.
// After Close, when the service manager has stopped, every call answers 0x80000063.

#include <cstdint>
#include <map>
#include <mutex>

#include "ozu/object/object.h"
#include "platform/storage_db/key_value_store.h"
#include "qel_common/platform_services/platform_services.h"

namespace platform {

class ServiceSettings : public ozu::object::Ifaces<IServiceManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // root answers the allocator and the binary serializer and outlives the calls; store is the opened
    // settings database, written to its file by FlushSettings only when save is true.
    // REQUIRES: root and store stay valid until Close.
    ServiceSettings(ozu::IServiceLocator* root, KeyValueStore& store, bool save);

    // eInvalidArgument for a holder without a structure; eInvalidType, with the structure unchanged, when
    // the stored settings are of another type; the serializer's failure for stored bytes it refuses.
    result_t ReadServiceSettings(uint32_t serviceClassId, ozu::any_struct_t* settings,
                                 uint32_t* revision) override;
    // eInvalidArgument for flags other than kStoreSettings; eAccessDenied in a program that does not save
    // the settings database.
    result_t WriteServiceSettings(uint32_t serviceClassId, uint32_t flags, ozu::any_struct_t* settings,
                                  uint32_t revision) override;
    // The store's result; eAccessDenied in a program that does not save the settings database.
    result_t FlushSettings() override;

    void Close();

private:
    uint32_t& RevisionOf(uint32_t serviceClassId) { return m_revisions[serviceClassId]; }

    std::mutex m_mutex;
    ozu::IServiceLocator* m_root;
    KeyValueStore* m_store;  // null once closed
    bool m_save;
    std::map<uint32_t, uint32_t> m_revisions;
};

// The key of a class's settings in the settings database.
std::string ServiceSettingsKey(uint32_t serviceClassId);

}  // namespace platform
