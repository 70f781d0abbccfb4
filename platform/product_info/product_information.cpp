/*
 * Gathers product information and task states from other services at the moment of the call. Each
 * query fetches its provider through the locator, fills a local structure and moves it to the
 * caller only when complete, so a failed call leaves the caller's data unchanged. Exceptions are
 * turned into result codes at these calls. One object serves both interfaces and is registered
 * once under each.
 */
#include "platform/product_info/product_information.h"

#include "ozu/exceptions/manage_exception.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/date_files/date_files.h"
#include "qel_common/tools/product_paths/product_paths.h"

namespace platform {

// Any exception from the date reader becomes eFail, and ticks then keeps its value. The directory
// and the entry are joined as they stand, with no separator added.
result_t ReadInstallDate(std::int64_t& ticks, const std::string& dataDirectory) {
    try {
        ticks = qel::tools::ReadDateFile((dataDirectory + qel::install::kInstallDateFileEntry).c_str());
        return ozu::sOk;
    } catch (...) {
        return ozu::eFail;
    }
}

ProductInformation::ProductInformation(ozu::IServiceLocator* locator, std::string dataDirectory)
    : m_locator(locator), m_dataDirectory(std::move(dataDirectory)) {}

result_t ProductInformation::GetProductInfo(qel::ProductInfo& info) const {
    try {
        ozu::objptr_t<qel::IStartupDataProvider> startup;
        if (const result_t r = ozu::GetInterface(m_locator.get(), startup.Ref()); OZU_FAILED(r)) {
            return r;
        }
        // data refers into the provider, which startup holds until the fields are copied.
        const qel::loader::StartupData& data = startup->GetStartupData();
        qel::ProductInfo read;
        read.version = data.version;
        read.packageType = data.packageType;
        read.productLanguage = data.productLanguage;
        read.machineId = data.machineId;
        read.containerMode = data.containerMode;
        std::int64_t installed = 0;
        // A missing or unreadable date does not fail the call; the other fields are still
        // returned, with installDate left unset.
        if (OZU_SUCCEEDED(ReadInstallDate(installed, m_dataDirectory))) {
            read.installDate = installed;
        }
        info = std::move(read);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

result_t ProductInformation::GetProductstate(qel::ProductstateInfo& state) const {
    try {
        ozu::objptr_t<qel::IQelTaskManager> taskManager;
        if (const result_t r = ozu::GetInterface(m_locator.get(), taskManager.Ref()); OZU_FAILED(r)) {
            return r;
        }
        // A failed listing returns before state is touched, while an empty list succeeds and gives
        // a state without tasks.
        ozu::types::vector_t<qel::core::TaskInfo> tasks;
        if (const result_t r = taskManager->GetTaskList(tasks, {}); OZU_FAILED(r)) {
            return r;
        }
        qel::ProductstateInfo read;
        for (const qel::core::TaskInfo& task : tasks) {
            read.tasks.push_back({task.taskName, task.taskType, task.taskState});
        }
        state = std::move(read);
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Both pointers are checked before anything is built. out is written last, so a constructor that
// throws leaves it untouched.
result_t CreateProductInformation(ozu::IServiceLocator* locator, qel::IProductInfoProvider** out) {
    if (locator == nullptr || out == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<qel::IProductInfoProvider> component(
            new ozu::Object<ProductInformation, ozu::SimpleObjectFactory>(
                locator, qel::tools::ProductLocations{}.dataDirectory),
            false);
        *out = component.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

// Each step runs only if those before it succeeded, and the first failure is the result. The
// second interface is queried from the first rather than created anew, so both registrations lead
// to the same object.
result_t AddProductInformation(RootLocator& root, ozu::IServiceLocator* locator) {
    ozu::objptr_t<qel::IProductInfoProvider> information;
    result_t result = CreateProductInformation(locator, information.Ref());
    if (OZU_SUCCEEDED(result)) {
        result = root.Register(information);
    }
    ozu::objptr_t<qel::IProductstateProvider> state;
    if (OZU_SUCCEEDED(result)) {
        result = ozu::query_interface_cast(information, state.Ref());
    }
    return OZU_SUCCEEDED(result) ? root.Register(state) : result;
}

}  // namespace platform
