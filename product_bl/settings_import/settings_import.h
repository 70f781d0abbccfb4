#pragma once
// qel::SettingsImport: the import of a whole settings change list as the product's settings export
// writes it (a Version line, then the [AppSettings], [ContainerSettings] and [NetSettings] sections),
// split by the records it holds. The application settings are imported first (before the control
// socket opens, at a first start after an upgrade), then the network and container settings, as the
// product itself, without a policy check. A plain value: the thread that uses it alone.

#include <string>

#include "ozu/rtl/object.h"
#include "product_bl/app_settings/settings_handlers.h"
#include "qel_common/settings_tools/settings_change_list.h"

namespace qel {

class SettingsImport {
public:
    // Reads the file at path and splits it: sOk; sFalse when there is no such file (nothing to import);
    // the reader's failure, or Split's, otherwise.
    result_t Load(ozu::IServiceLocator* locator, const std::string& path);

    // Splits an exported list by its records: sOk; 0x8000005B for settings of a newer version than the
    // product's; 0x8000005E for an entry of no record it imports. Nothing is kept on failure.
    result_t Split(const settings::SettingsChangeList& all);

    // Whether every part applies to the settings the handlers hold now, without changing them: sOk, or
    // 0x8000005E with the messages of the first part that does not.
    result_t Check(ozu::IServiceLocator* locator, const IAppSettingsHandler& app,
                   const INetSettingsHandler& net, const IContainerSettingsHandler& containers,
                   ValidationMessages& messages) const;

    // Each returns the first failing import's code; sOk, or sFalse when there was nothing to import.
    // statementAccepted is the answer to the cloud-network statement that the application settings'
    // import goes with.
    result_t ImportInitial(IAppSettingsHandler& handler, ValidationMessages& messages,
                           bool statementAccepted = false) const;
    result_t ImportFinal(INetSettingsHandler& net, IContainerSettingsHandler& containers,
                         ValidationMessages& messages) const;

    // The part of each record, for the policy's look at them.
    const settings::SettingsChangeList& AppPart() const noexcept { return m_appSettings; }
    const settings::SettingsChangeList& NetPart() const noexcept { return m_netSettings; }
    const settings::SettingsChangeList& ContainerPart() const noexcept { return m_containerSettings; }

private:
    settings::SettingsChangeList m_appSettings;
    settings::SettingsChangeList m_containerSettings;
    settings::SettingsChangeList m_netSettings;
};

}  // namespace qel
