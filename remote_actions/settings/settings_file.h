#pragma once

// The settings file that a settings command reads: settings text, or JSON, turned into a change list.
// Any thread, on data it alone uses.

#include "ozu/rtl/object.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel::remote_actions {

// The changes of the file appended to changes, its replace flag set, read on the services of locator.
// Throws InvalidSettingsException FileDoesNotExist for a path that is no regular file (a symbolic link
// to one included) and CannotReadFromSettingsFile1 for a file that holds no settings.
void LoadSettingsFile(ozu::IServiceLocator* locator, const NativePath& file, bool json,
                      settings::SettingsChangeList& changes);

}  // namespace qel::remote_actions
