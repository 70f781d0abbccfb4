/*
 * Keeps one number, the maximum path size, both in the service manager's settings and in an atomic
 * member that readers take without a lock. The factory loads the kept value before it hands the
 * object out, and a change reaches the member only after the settings have taken it.
 */
#include "platform/kernel_interceptor/kernel_interceptor.h"

#include "ozu/exceptions/manage_exception.h"
#include "qel_common/platform_services/update_service_settings.h"

namespace platform {

KernelInterceptor::KernelInterceptor(ozu::IServiceLocator* locator) : m_locator(locator) {}

result_t KernelInterceptor::Load() {
    ozu::objptr_t<IServiceManager> serviceManager;
    result_t result = ozu::GetInterface(m_locator, serviceManager.Ref());
    if (OZU_FAILED(result)) {
        return result;
    }
    KernelInterceptorSettings settings;
    ozu::any_struct_t holder;
    // The holder refers to the local structure, so the read below fills settings itself.
    holder.attach(&settings, &ozu::meta::MetaInfoOf<KernelInterceptorSettings>(), nullptr);
    uint32_t revision = 0;
    result = serviceManager->ReadServiceSettings(kKernelInterceptorClassId, &holder, &revision);
    // After a failed read the member stays at its default of 4096.
    if (OZU_SUCCEEDED(result)) {
        m_maxPathSize = settings.maxPathSize;
    }
    return result;
}

result_t KernelInterceptor::SetMaxPathSize(uint32_t maxPathSize) {
    if (maxPathSize == 0) {
        return ozu::eInvalidArgument;
    }
    const result_t result = qel::tools::UpdateServiceSettingsSync(
        m_locator.get(), kKernelInterceptorClassId,
        [maxPathSize](KernelInterceptorSettings& settings) { settings.maxPathSize = maxPathSize; });
    if (OZU_SUCCEEDED(result)) {
        m_maxPathSize = maxPathSize;
    }
    return result;
}

result_t CreateKernelInterceptor(ozu::IServiceLocator* locator, IKernelInterceptor** out) {
    try {
        ozu::objptr_t<KernelInterceptor> interceptor(
            new ozu::Object<KernelInterceptor, ozu::SimpleObjectFactory>(locator), false);
        // A failed load returns before *out is written, and the smart pointer drops the object.
        if (const result_t result = interceptor->Load(); OZU_FAILED(result)) {
            return result;
        }
        *out = interceptor.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException(locator, "Cannot create the kernel interceptor: ");
    }
}

}  // namespace platform
