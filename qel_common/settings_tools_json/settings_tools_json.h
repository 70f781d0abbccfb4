#pragma once

// Settings files in JSON: nested objects and arrays whose member paths are the dotted setting names of
// settings text (settings_text.h), array items and members named by digits alone becoming item_0000,
// item_0001, ... Stateless: any thread may call these on data it alone uses.

#include <ostream>

#include "ozu/rtl/object.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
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

// Writes the settings as styled JSON (three-blank indents, a line feed at the end) that
// LoadChangeListJson reads back: the settings serialized with their value types into the locator's
// JSON storage, then shown for people: truth values as "Yes" and "No" ("1" and "0" for
// RunMissedStartRules), numbers of an enumeration setting by the name of their value (empty when it
// has none), other numbers that fit 32 bits unsigned in plain decimal, as strings where that changes
// them (-1 as "4294967295"); texts as they are; "unique_id" and "nodisplay_..." members left out.
// Returns 0; throws ozu::CheckResultFailedException with the result of a missing JSON storage
// factory or storage serializer, a failed serialization or flush, or 0x8000004B for text that is no
// JSON, before anything is written.
result_t WriteSettingsJson(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                           std::ostream& stream);

}  // namespace qel::tools::json
