/*
 * Builds the services in dependency order and hands them out through one root locator. The locator
 * is created first, because the later steps register into it and some are given it as an argument.
 * A step that fails throws with its own name as the message, so a test stops at the service that
 * could not be set up.
 */
#include "tests/qel_common/settings_tools/settings_services.h"

#include <stdexcept>

#include "platform/allocator/heap_allocator.h"
#include "platform/json_storage/json_storage.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/storage/storage_mutex.h"
#include "platform/storage/storage_tree.h"
#include "platform/storage_serializer/storage_serializer.h"
#include "qel_common/settings/settings_meta_info.h"

namespace qel::testing {
namespace {

void Check(result_t result, const char* step) {
    if (OZU_FAILED(result)) {
        throw std::runtime_error(step);
    }
}

// Both the creation and the registration report the same step name, so the message alone does not
// tell which of the two failed.
template <class I, class Create>
void Add(platform::RootLocator& root, Create&& create, const char* step) {
    ozu::objptr_t<I> service;
    Check(create(service.Ref()), step);
    Check(root.Register(service), step);
}

}  // namespace

SettingsServices::SettingsServices() {
    Check(platform::CreateRootLocator(m_root.Ref()), "root locator");
    platform::RootLocator& root = *m_root;
    Add<ozu::IAllocator>(root, platform::CreateHeapAllocator, "allocator");
    Check(root.Register(ozu::IidOf<ozu::ITracer>(), 0, &m_tracer), "tracer");
    Check(platform::AddMetaInfoServices(root), "meta information");
    Add<ozu::IStorageFactory>(root, platform::CreateStorageFactory, "storage factory");
    Add<ozu::IJsonStorageFactory>(root, platform::CreateJsonStorageFactory, "JSON storage factory");
    Add<ozu::IStorageSerializer2>(
        root, [&](ozu::IStorageSerializer2** out) { return platform::CreateStorageSerializer(&root, out); },
        "storage serializer");
    Add<qel::IStorageMutex>(root, platform::CreateStorageMutex, "storage mutex");
    Check(qel::settings::RegisterSettingsMetaInfo(&root), "settings records");
}

SettingsServices::~SettingsServices() {
    // Drops the registrations while m_tracer, registered by its address, is still alive, even if
    // something else still holds the locator.
    m_root->Clear();
}

}  // namespace qel::testing
