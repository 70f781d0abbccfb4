#include "tests/platform/task_manager/task_services.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/scanner/scan_engine.h"
#include "platform/storage/storage_mutex.h"
#include "platform/storage/storage_tree.h"
#include "platform/storage_serializer/storage_serializer.h"
#include "qel_common/settings/settings_meta_info.h"

namespace platform::task_manager::testing {
namespace {

void Check(result_t result, const char* step) {
    if (OZU_FAILED(result)) {
        throw std::runtime_error(step);
    }
}

template <class I, class Create>
void Add(RootLocator& root, Create&& create, const char* step) {
    ozu::objptr_t<I> service;
    Check(create(service.Ref()), step);
    Check(root.Register(service), step);
}

}  // namespace

result_t RecordingPublisher::Publish(qel::Event&& event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
    m_published.notify_all();
    return ozu::sOk;
}

result_t RecordingPublisher::Publish(const qel::Event& event) {
    return Publish(qel::Event(event));
}

std::vector<qel::Event> RecordingPublisher::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

bool RecordingPublisher::WaitFor(const std::function<bool(const qel::Event&)>& done) const {
    std::unique_lock lock(m_mutex);
    return m_published.wait_for(lock, std::chrono::seconds(30), [&] {
        for (const qel::Event& event : m_events) {
            if (done(event)) {
                return true;
            }
        }
        return false;
    });
}

TaskServices::TaskServices() {
    char pattern[] = "/tmp/task_manager_test.XXXXXX";
    Check(::mkdtemp(pattern) != nullptr ? ozu::sOk : ozu::eFail, "folder");
    m_folder = pattern;
    Check(CreateRootLocator(m_root.Ref()), "root locator");
    RootLocator& root = *m_root;
    Add<ozu::IAllocator>(root, CreateHeapAllocator, "allocator");
    Check(root.Register(ozu::IidOf<ozu::ITracer>(), 0, &m_tracer), "tracer");
    Check(AddMetaInfoServices(root), "meta information");
    Add<ozu::IBinarySerializer>(root, CreateBinarySerializer, "binary serializer");
    Add<ozu::IStorageFactory>(root, CreateStorageFactory, "storage factory");
    Add<ozu::IStorageSerializer2>(
        root, [&](ozu::IStorageSerializer2** out) { return CreateStorageSerializer(&root, out); },
        "storage serializer");
    Add<qel::IStorageMutex>(root, CreateStorageMutex, "storage mutex");
    Check(qel::settings::RegisterSettingsMetaInfo(&root), "settings records");
    scanner::EngineOptions engine;
    engine.basesFolder = (m_folder / "bases").string();
    Check(scanner::AddScanEngine(root, &root, engine), "scanning engine");
    m_publisher = ozu::objptr_t<RecordingPublisher>(
        new ozu::Object<RecordingPublisher, ozu::SimpleObjectFactory>(), false);
    Check(root.Register(ozu::IidOf<qel::INonRemoteEventPublisher>(), 0,
                        static_cast<qel::INonRemoteEventPublisher*>(m_publisher.get())),
          "publisher");
    for (auto [engine, type] : {std::pair{&m_onAccess, u"OAS"}, std::pair{&m_firewall, u"Firewall"}}) {
        *engine = ozu::objptr_t<FakeResidentEngine>(
            new ozu::Object<FakeResidentEngine, ozu::SimpleObjectFactory>(), false);
        Check(root.Register(ozu::IidOf<IResidentEngine>(), ResidentKey(type),
                            static_cast<IResidentEngine*>(engine->get())),
              "resident engine");
    }
}

TaskServices::~TaskServices() {
    m_root->Clear();
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

int StateOf(const qel::Event& event) {
    std::uint32_t state = 0;
    if (event.type != qel::types::EventName::TaskStateChanged ||
        OZU_FAILED(event.GetAdditionalData(qel::types::AdditionalName::TaskState, state))) {
        return -1;
    }
    return static_cast<int>(state);
}

std::uint64_t RuntimeIdOf(const qel::Event& event) {
    std::uint64_t id = 0;
    (void)event.GetAdditionalData(qel::types::AdditionalName::RuntimeTaskId, id);
    return id;
}

}  // namespace platform::task_manager::testing

namespace platform::task_manager::testing {

std::string Narrow16(const char16_t* text) {
    std::string narrow;
    for (; *text != u'\0'; ++text) {
        narrow.push_back(static_cast<char>(*text));
    }
    return narrow;
}

}  // namespace platform::task_manager::testing
