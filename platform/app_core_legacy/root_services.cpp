#include "platform/app_core_legacy/root_services.h"

#include <functional>

#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/certificates/certificate_store.h"
#include "platform/container_settings/container_settings.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/policy/policy_provider.h"
#include "platform/process_manager/process_manager.h"
#include "platform/procfs/procfs_parser.h"
#include "platform/root_locator/root_locator.h"
#include "platform/storage/storage_mutex.h"
#include "platform/storage/storage_tree.h"
#include "platform/storage_serializer/storage_serializer.h"
#include "platform/thread_pool/thread_pool.h"
#include "platform/timer/timer.h"
#include "platform/week_schedule_parser/week_schedule_parser.h"
#include "platform/traffic_interceptor_config/traffic_interceptor_config.h"
#include "platform/transport/transport.h"

namespace platform {
namespace {

// Creates one service through create and registers it as the default provider of I.
template <class I, class Create>
result_t AddService(RootLocator& root, Create&& create) {
    ozu::objptr_t<I> service;
    const result_t result = create(service.Ref());
    return OZU_FAILED(result) ? result : root.Register(service);
}

}  // namespace

result_t CreateRootServices(const RootServicesOptions& options, ozu::IServiceLocator** out) {
    ozu::objptr_t<RootLocator> root;
    result_t result = CreateRootLocator(root.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    // In start order; each service may use the ones registered before it.
    RootLocator& locator = *root;
    const std::function<result_t()> steps[] = {
        [&] { return AddService<ozu::IAllocator>(locator, CreateHeapAllocator); },
        [&] { return AddService<ozu::ITracer>(locator, [&](auto out) { return CreateTracer(options.tracer, out); }); },
        [&] { return AddService<ozu::IThreadPoolFactory>(locator, [&](auto out) { return CreateThreadPoolFactory(&locator, out); }); },
        [&] { return AddService<ozu::ITimer>(locator, [&](auto out) { return CreateTimer(&locator, out); }); },
        [&] { return AddMetaInfoServices(locator); },
        [&] { return AddService<ozu::IBinarySerializer>(locator, CreateBinarySerializer); },
        [&] { return AddService<::procfs::IParser>(locator, CreateProcfsParser); },
        [&] { return AddService<IProcessManager>(locator, CreateProcessManager); },
        [&] { return AddService<ozu::IStorageFactory>(locator, CreateStorageFactory); },
        [&] { return AddService<ozu::IStorageSerializer2>(locator, [&](auto out) { return CreateStorageSerializer(&locator, out); }); },
        [&] { return AddService<qel::IStorageMutex>(locator, CreateStorageMutex); },
        [&] { return AddService<qel::IWeekScheduleParser>(locator, CreateWeekScheduleParser); },
        [&] { return AddService<qel::ICertificatesManager>(locator, [](auto out) { return CreateCertificateStore(kCertificatesFolder, out); }); },
        [&] { return AddService<qel::ITrafficInterceptorConfig>(locator, [](auto out) { return CreateTrafficInterceptorConfig(out); }); },
        [&] { return AddService<qel::IContainerSettingsHolder>(locator, [](auto out) { return CreateContainerSettingsHolder(out); }); },
        [&] { return AddService<qel::IPolicyProvider>(locator, CreatePolicyProvider); },
        [&] { return transport::AddTransportServices(locator); },
    };
    for (const auto& step : steps) {
        result = step();
        if (OZU_FAILED(result)) {
            root->Clear();
            return result;
        }
    }
    *out = root.Detach();
    return ozu::sOk;
}

}  // namespace platform
