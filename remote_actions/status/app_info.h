#pragma once

// AppInfo: `-S --app-info [--json]`, the application's state (version, databases, storage, policy,
// the protection components, the update state) as a list or as JSON. Made by its parser through the
// local locator (REQUIRES: an allocator and a tracer), run once on the run's thread.

#include <array>
#include <string>

#include "control/command_interfaces/action.h"
#include "ozu/object/object.h"
#include "qel_common/app_info/app_info.h"

namespace qel::remote_actions {

inline constexpr size_t kAppInfoRowCount = 22;
using AppInfoRows = std::array<std::string, kAppInfoRowCount>;

// The value texts of the report's rows for the record, in the interface language. Throws
// ozu::datetime::TimeSystemError or std::system_error for a time without a local representation.
AppInfoRows AppInfoValues(const qel::AppInfo& info);
// The label of a row (below kAppInfoRowCount), without the colon.
const std::string& AppInfoLabel(size_t row);
// 0x2D280043 while the databases are not loaded, else 0x2D28004C when the system must restart, else
// 0x2D28004B when the application must restart, else 0.
result_t AppInfoResult(const qel::AppInfo& info);

class AppInfo : public ozu::ObjectRootEx<ozu::DefaultServiceStrategy>, public ozu::object::Ifaces<IAction> {
public:
    explicit AppInfo(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {}

    // The command, printing JSON when json is set. Throws InternalOzuException "Cannot create
    // instance" when the object cannot be made.
    static ozu::objptr_t<IAction> Create(ozu::IServiceLocator* locator, bool json);

    void SetJsonOutput() { m_json = true; }
    bool JsonOutput() const { return m_json; }

    // The report as aligned rows or JSON, with the AppInfoResult code. Throws CheckResultFailedException
    // when the service's provider is missing or fails.
    CommandResult Exec(ozu::IServiceLocator* remote) override;

private:
    bool m_json = false;
};

}  // namespace qel::remote_actions
