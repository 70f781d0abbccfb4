#pragma once
// The platform's product information and product state: what is installed, from the service's start-up
// data and the installation's date file, and how the tasks stand, from the task manager. Both are
// fetched from the locator the component is made with on every call; nothing is kept. Any thread may
// call it.

#include <cstdint>
#include <string>

#include "ozu/object/object.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/product_info/product_info.h"

namespace platform {

// The date of the installation, from the date file that the installation writes: 100-ns ticks since 1970
// in ticks, 0 when it could be read, a failure otherwise.
result_t ReadInstallDate(std::int64_t& ticks, const std::string& dataDirectory);

class ProductInformation : public ozu::object::Ifaces<qel::IProductInfoProvider, qel::IProductstateProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // locator gives the start-up data and the task manager; dataDirectory is the product's data tree.
    ProductInformation(ozu::IServiceLocator* locator, std::string dataDirectory);

    // The start-up data's failure when it cannot be had; an install date that cannot be read is left
    // empty.
    result_t GetProductInfo(qel::ProductInfo& info) const override;
    // The task manager's failure when it cannot be had or cannot list the tasks.
    result_t GetProductstate(qel::ProductstateInfo& state) const override;

private:
    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    const std::string m_dataDirectory;
};

// A component over the product's own data tree with one reference in *out.
result_t CreateProductInformation(ozu::IServiceLocator* locator, qel::IProductInfoProvider** out);

// Creates the component over locator and registers it in root as both of its interfaces.
result_t AddProductInformation(RootLocator& root, ozu::IServiceLocator* locator);

}  // namespace platform
