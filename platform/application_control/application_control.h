#pragma once
// The platform's application control. No application is watched on these machines: the facade
// (app_ctrl::facade::product::ui::IApplicationInfoProvider and IApplicationCategorizer) has nothing to
// report, empty lists and 0x8000004C for any path or id. The custom categories (qel::ICategoriesManager)
// are kept with their revision in a root-only file of the service's private data, the list as the
// transport encodes it (doc/record_files.md). Any thread may call them.

#include <mutex>
#include <string>

#include "ozu/object/object.h"
#include "qel_common/protection/application_control.h"
#include "qel_common/protection/categories.h"

namespace platform {

namespace app_control_ui = app_ctrl::facade::product::ui;

class ApplicationControl : public ozu::object::Ifaces<app_control_ui::IApplicationInfoProvider,
                                                      app_control_ui::IApplicationCategorizer> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t GetApplicationList(app_control_ui::ApplicationList& list) const override;
    result_t GetApplicationInfo(app_ctrl::ApplicationId id,
                                app_control_ui::ApplicationInfo& info) const override;
    result_t GetApplicationInfoByPath(ozu::types::cstr16_t path,
                                      app_control_ui::ApplicationInfo& info) const override;
    result_t GetApplicationIdByPath(ozu::types::cstr16_t path, app_ctrl::ApplicationId& id) const override;
    result_t GetDeadApplications(const app_control_ui::ApplicationIdConstRange& ids,
                                 app_control_ui::ApplicationIdList& dead) const override;
    result_t GetApplicationIdList(app_control_ui::ApplicationIdList& ids) const override;
    // 0x8000004C for any id.
    result_t GetApplicationInfoByIdList(const app_control_ui::ApplicationIdConstRange& ids,
                                        app_control_ui::ApplicationList& list) const override;
    // 1: nothing is known of the applications that run at start-up.
    result_t IsStartupInfoInitialized() const override;
    result_t CategorizeApplicationByPath(ozu::types::cstr16_t path,
                                         app_control_ui::CategorizationResult& result) const override;
};

class CategoriesManager : public ozu::object::Ifaces<qel::ICategoriesManager> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit CategoriesManager(std::string path);

    result_t PutCategories(std::uint64_t revision, const qel::CustomCategoriesList& categories) override;
    // Revision 0 and no category until some are put; 0x80000310 (syntax error) for a file that is not
    // one of this store's.
    result_t GetCategories(std::uint64_t& revision, app_ctrl::CustomCategoriesList& categories) override;

private:
    const std::string m_path;
    std::mutex m_mutex;
};

// The categories' place in the service's private data.
std::string CategoriesPath();

result_t CreateApplicationControl(ozu::IObject** out);
result_t CreateCategoriesManager(std::string path, qel::ICategoriesManager** out);

}  // namespace platform
