#pragma once

// The application-control component's user-interface facade: what it knows of the applications that
// started on the host (IApplicationInfoProvider) and the categories it puts an application in
// (IApplicationCategorizer). Paths are zero-terminated UTF-16 texts. Implementations accept calls from
// any thread.

#include <cstdint>

#include "ozu/containers/vector.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"

namespace app_ctrl {

using ApplicationId = std::uint64_t;

}  // namespace app_ctrl

namespace app_ctrl::facade::product::ui {

struct ApplicationInfo {
    ApplicationId id = 0;
    ozu::types::string16_t path;
    ozu::types::string16_t hash;
    ozu::types::vector_t<ozu::types::string16_t> categories;
};

using ApplicationList = ozu::types::vector_t<ApplicationInfo>;
using ApplicationIdList = ozu::types::vector_t<ApplicationId>;
// The ids a caller asks about.
using ApplicationIdConstRange = ApplicationIdList;

struct CategorizationResult {
    ozu::types::vector_t<ozu::types::string16_t> categories;
};

class IApplicationInfoProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xE543E1C4);

    virtual result_t GetApplicationList(ApplicationList& list) const = 0;
    // 0x8000004C for an application the component does not know.
    virtual result_t GetApplicationInfo(ApplicationId id, ApplicationInfo& info) const = 0;
    virtual result_t GetApplicationInfoByPath(ozu::types::cstr16_t path, ApplicationInfo& info) const = 0;
    virtual result_t GetApplicationIdByPath(ozu::types::cstr16_t path, ApplicationId& id) const = 0;
    // Of the given ids, those whose application is gone.
    virtual result_t GetDeadApplications(const ApplicationIdConstRange& ids,
                                         ApplicationIdList& dead) const = 0;
    virtual result_t GetApplicationIdList(ApplicationIdList& ids) const = 0;
    virtual result_t GetApplicationInfoByIdList(const ApplicationIdConstRange& ids,
                                                ApplicationList& list) const = 0;
    // 0 once the applications that run at start-up are known, 1 while they are not.
    virtual result_t IsStartupInfoInitialized() const = 0;

protected:
    ~IApplicationInfoProvider() = default;
};

class IApplicationCategorizer : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x5F49FB63);

    // 0x8000004C for an application the component does not know.
    virtual result_t CategorizeApplicationByPath(ozu::types::cstr16_t path,
                                                 CategorizationResult& result) const = 0;

protected:
    ~IApplicationCategorizer() = default;
};

}  // namespace app_ctrl::facade::product::ui
