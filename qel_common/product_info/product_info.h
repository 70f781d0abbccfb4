#pragma once

// The product's information and state as the platform reports them to administration clients: what is
// installed, and how its tasks stand. Any thread may call them.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/guid/guid.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "qel_common/types/enums.h"

namespace qel {

struct ProductInfo {
    ozu::types::string8_t version;          // major.minor.patch.build
    ozu::types::string8_t packageType;      // "deb", "rpm"; empty when not configured
    ozu::types::string8_t productLanguage;  // of the product's messages
    ozu::guid_t machineId;                  // all zero when not configured
    bool containerMode = false;
    ozu::optional_t<std::int64_t> installDate;  // 100-ns ticks since 1970; empty when not known
};

struct ProductTaskState {
    ozu::types::string16_t name;
    ozu::types::string16_t type;
    types::TaskState::Type state = types::TaskState::Unknown;
};

struct ProductstateInfo {
    ozu::types::vector_t<ProductTaskState> tasks;  // every task, in the task manager's order
};

class IProductInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xfa28a818);

    virtual result_t GetProductInfo(ProductInfo& info) const = 0;

protected:
    ~IProductInfoProvider() = default;
};

class IProductstateProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xbb5dd6af);

    virtual result_t GetProductstate(ProductstateInfo& state) const = 0;

protected:
    ~IProductstateProvider() = default;
};

}  // namespace qel
