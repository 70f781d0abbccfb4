#pragma once

// Settings files in JSON: nested objects and arrays whose member paths are the dotted setting names of
// settings text (settings_text.h), array items and members named by digits alone becoming item_0000,
// item_0001, ... Stateless: any thread may call these on data it alone uses.

#include "ozu/rtl/object.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/settings_text.h"

namespace qel::tools::json {

// Sets the replace flag and appends one change a leaf of the file's JSON, members in byte order of
// their names and array items in order: the dotted path and the leaf's text (strings as they are,
// "true" and "false", numbers in decimal). Null members, empty arrays and objects and leaves named
// "nodisplay_..." add nothing. 0, or 0x8000004B (traced through the locator's tracer, if any) when the
// file cannot be read or is not JSON, or a member named by digits is too large a number; the changes
// appended before stay in the list. Throws nothing.
result_t LoadChangeListJson(ozu::IServiceLocator* locator, const qel::NativePath& path,
                            qel::settings::SettingsChangeList& list);

}  // namespace qel::tools::json
