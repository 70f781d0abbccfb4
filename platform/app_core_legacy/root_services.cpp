/*
 * Builds the root locator by running a fixed table of steps, each of which registers one service
 * or a group of them. Services that depend on others are created with a pointer to the locator, so
 * their place in the table is part of their contract. The first step that fails ends the run, and
 * the locator is cleared before the error is returned.
 */
#include "platform/app_core_legacy/root_services.h"

#include <functional>

#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/json_storage/json_storage.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/process_manager/process_manager.h"
#include "platform/procfs/procfs_parser.h"
#include "platform/root_locator/root_locator.h"
#include "platform/storage/storage_mutex.h"
#include "platform/storage/storage_tree.h"
#include "platform/storage_serializer/storage_serializer.h"
#include "platform/thread_pool/thread_pool.h"
#include "platform/timer/timer.h"
#include "platform/transport/transport.h"
#include "platform/week_schedule_parser/week_schedule_parser.h"

namespace platform {
result_t CreateRootServices(const RootServicesOptions& options, ozu::IServiceLocator** out) {
    ozu::objptr_t<RootLocator> root;
    result_t result = CreateRootLocator(root.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    // In start order; each service may use the ones registered before it.
    RootLocator& locator = *root;
    // A new service goes after the ones it looks up while it is created and before those that look
    // it up. The steps capture locals of this function by reference, so the table must not outlive
    // the call.
    const std::function<result_t()> steps[] = {
        [&] { return locator.Add<ozu::IAllocator>(CreateHeapAllocator); },
        [&] {
            return locator.Add<ozu::ITracer>([&](auto out) { return CreateTracer(options.tracer, out); });
        },
        [&] {
            return locator.Add<ozu::IThreadPoolFactory>(
                [&](auto out) { return CreateThreadPoolFactory(&locator, out); });
        },
        [&] { return locator.Add<ozu::ITimer>([&](auto out) { return CreateTimer(&locator, out); }); },
        [&] { return AddMetaInfoServices(locator); },
        [&] {
            return locator.Add<ozu::IBinarySerializer>(
                [&](auto out) { return CreateBinarySerializerOver(&locator, out); });
        },
        [&] { return locator.Add<::procfs::IParser>(CreateProcfsParser); },
        [&] { return locator.Add<IProcessManager>(CreateProcessManager); },
        [&] { return locator.Add<ozu::IStorageFactory>(CreateStorageFactory); },
        [&] { return locator.Add<ozu::IJsonStorageFactory>(CreateJsonStorageFactory); },
        [&] {
            return locator.Add<ozu::IStorageSerializer2>(
                [&](auto out) { return CreateStorageSerializer(&locator, out); });
        },
        [&] { return locator.Add<qel::IStorageMutex>(CreateStorageMutex); },
        [&] { return locator.Add<qel::IWeekScheduleParser>(CreateWeekScheduleParser); },
        [&] { return transport::AddTransportServices(locator); },
    };
    for (const auto& step : steps) {
        result = step();
        if (OZU_FAILED(result)) {
            // Takes down what the earlier steps registered: when the timer fails, for example, the
            // allocator, the tracer and the thread-pool factory are already in the locator.
            root->Clear();
            return result;
        }
    }
    *out = root.Detach();
    // The caller's pointer is written only after the last step succeeded; a failed call leaves it
    // as it was.
    return ozu::sOk;
}

}  // namespace platform
