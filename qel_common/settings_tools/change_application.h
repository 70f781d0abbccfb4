#pragma once

// Applying a change list to a settings record, all or nothing: the changes become a tree checked
// against the record's field descriptors and value types, the tree is merged into the serialized
// record (after dropping the lists it names when the list replaces) and the result is read back as a new
// record. Also the checks of a list before it is applied and the masking of passwords in settings
// text before it is traced. Stateless: any thread may call these on data it alone uses.

#include <string>

#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/storage_tree.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::tools {

// The longest value text a setting may have, in bytes.
inline constexpr size_t kMaxSettingValueLength = 4096;

// The new settings in out, or a refusal: 0x80000046 for a list of another structure id (no message),
// 0x8000004B with message 26 (a name the record does not have or may not name), 249 (a value that
// does not fit), 596 (a value too long) or none (storage failures). current and out may be one holder;
// out changes only on success.
result_t UpdateSettings(ozu::IServiceLocator* locator, const ozu::any_struct_t& current,
                        const qel::settings::SettingsChangeList& changes, ozu::any_struct_t& out,
                        qel::ValidationMessages& messages);

// The new settings; throws ValueParseErrorException, std::runtime_error naming a refused name
// component, and the framework's exceptions.
ozu::any_struct_t UpdateSettings(ozu::IServiceLocator* locator, const ozu::any_struct_t& current,
                                 const qel::settings::SettingsChangeList& changes);

// The outermost list that a setting name goes through: its components before the first item key,
// joined by dots ("ScanScope" of "ScanScope.item_0000.Path"); empty when it names no item.
std::string OutermostListOf(const std::string& name);

// The change tree of a list for settings of structure id serId.
ozu::objptr_t<ozu::IStorage> MakeNode(ozu::IServiceLocator* locator, ozu::types::serid_t serId,
                                      const qel::settings::SettingsChangeList& changes);

// Adds one change to the change tree under root.
void ApplyChange(const FieldTypeMap& map, ozu::types::serid_t serId, const std::string& name,
                 const std::string& value, ozu::IStorage* root);

// Message 596 for every value longer than kMaxSettingValueLength and 249 for every value holding a
// carriage return or line feed (it would become lines of its own in settings text); 0x8000004B when
// it added one, else 0.
result_t ValidateChangeList(const qel::settings::SettingsChangeList& changes,
                            qel::ValidationMessages& messages);

// The text with every password replaced by "***": user:password@host:port, the password of URL user
// information (the last "@" ends it), and the value of a key whose name contains "Password".
std::string MaskCredentials(const std::string& text);

}  // namespace qel::tools
