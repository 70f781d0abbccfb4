#pragma once

// The settings file that a settings command reads: settings text, or JSON, turned into a change list.
// Any thread, on data it alone uses.

#include "control/command_interfaces/command_exceptions.h"
#include "ozu/rtl/object.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel::remote_actions {

// The changes of the file appended to changes, its replace flag set, read on the services of locator:
// settings text, or JSON when json is set. Throws Error ("File does not exist") for a path that is no
// regular file by its own name (a symbolic link, even to one, is none) and Error ("Could not read
// settings from file '<path>'") for a file that holds no settings. Error is InvalidSettingsException or
// InvalidScheduleException.
template <class Error = InvalidSettingsException>
void LoadSettingsFile(ozu::IServiceLocator* locator, const NativePath& file, bool json,
                      settings::SettingsChangeList& changes);

// Throws InvalidSettingsException ("Setting '<path>' is too long. Maximum allowed size: 16 MiB") for a
// file whose changes are more than one request to the service carries (the call answered eInvalidSize).
[[noreturn]] void ThrowSettingsFileTooLarge(const NativePath& file);

}  // namespace qel::remote_actions
