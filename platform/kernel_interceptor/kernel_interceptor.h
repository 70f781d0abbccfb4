#pragma once
// The kernel interceptor's stand-in: this platform carries no kernel module, so nothing is intercepted.
// It keeps the maximum path size that the product sets, among the service manager's settings under its
// own class id, so that the value survives a restart. Any thread may call it.

#include <atomic>
#include <cstdint>

#include "ozu/meta/describe.h"
#include "ozu/object/object.h"
#include "qel_common/platform_services/platform_services.h"

namespace platform {

inline constexpr uint32_t kKernelInterceptorClassId = 0x7A5C0011;

struct KernelInterceptorSettings {
    uint32_t maxPathSize = 4096;
};

class KernelInterceptor : public ozu::object::Ifaces<IKernelInterceptor> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // REQUIRES: locator answers IServiceManager for as long as the settings change.
    explicit KernelInterceptor(ozu::IServiceLocator* locator);

    // Reads the kept value; the service manager's failure otherwise.
    result_t Load();
    // eInvalidArgument for 0; the service manager's failure, with the old value kept, otherwise.
    result_t SetMaxPathSize(uint32_t maxPathSize) override;

    uint32_t MaxPathSize() const { return m_maxPathSize; }

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    std::atomic<uint32_t> m_maxPathSize{KernelInterceptorSettings{}.maxPathSize};
};

// A loaded interceptor with one reference in *out.
result_t CreateKernelInterceptor(ozu::IServiceLocator* locator, IKernelInterceptor** out);

}  // namespace platform

template <>
struct ozu::meta::Described<platform::KernelInterceptorSettings> {
    using T = platform::KernelInterceptorSettings;
    static constexpr ozu::types::serid_t kId = 0x7A5C0010;
    static constexpr const char* kName = "platform::KernelInterceptorSettings";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, maxPathSize)};
};
