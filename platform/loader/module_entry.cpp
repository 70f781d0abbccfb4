// The one exported entry of libapp_core_legacy.so.

#include "ozu/object/object.h"
#include "platform/app_core_legacy/root_services.h"
#include "platform/loader/application_loader.h"
#include "qel_common/loader/app_core_loader.h"

namespace {

// Gives out loaders; made and used without a locator, since a program asks for the loader before
// any service exists.
class ApplicationLoaderFactory : public ozu::object::Ifaces<ozu::IObjectFactory> {
public:
    result_t CreateInstance(ozu::IServiceLocator* locator, ozu::iid_t iid, void** out) override {
        (void)locator;
        try {
            ozu::objptr_t<platform::ApplicationLoader> loader(
                new ozu::Object<platform::ApplicationLoader, ozu::SimpleObjectFactory>(
                    &platform::CreateRootServices),
                false);
            return loader->QueryInterface(iid, out);
        } catch (...) {
            return ozu::ManageException();
        }
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) result_t ozuGetObjectFactory(
    ozu::IServiceLocator* /*locator*/, uint32_t classId, ozu::IObjectFactory** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    *out = nullptr;
    if (classId != app_core::loader::kApplicationLoaderClassId) {
        return ozu::eNotImplemented;
    }
    try {
        *out = new ozu::Object<ApplicationLoaderFactory, ozu::SimpleObjectFactory>();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}
