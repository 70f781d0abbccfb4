#pragma once

// Settings text: section header lines ("[Section]") and key=value lines whose dotted names are the
// paths of the settings' storage tree. The reader turns text into a change list, the writer prints a
// record (or the parts named by filters) as text, and a record's whole change list is its text read
// back. Text forms of values are described in doc/settings_text_forms.md. Stateless: any thread may
// call these on data it alone uses.

#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings_tools/settings_change_list.h"
#include "qel_common/settings_tools/storage_tree.h"

namespace qel {
using NativePath = ozu::types::string8_t;
}

namespace qel::tools {

// The longest line of settings text, in characters after trimming.
inline constexpr size_t kMaxSettingsLineLength = 4096;

// The filters of a WriteSettings call that matched nothing. Not a std::exception.
class WriteSettingsUnusedFiltersException : public std::set<std::string> {
public:
    using set::set;
    explicit WriteSettingsUnusedFiltersException(const std::set<std::string>& filters) : set(filters) {}
};

// Appends the entries of the text to list, names prefixed by the section until the first header.
// Throws std::out_of_range "settings string is too long" and InvalidKeyValueException (a line
// without "=" or beginning with it); the entries read before stay appended.
void ReadIniImpl(ozu::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list);

// ReadIniImpl over a file. Throws std::system_error when the file cannot be opened.
void ReadIni(ozu::ITracer* tracer, const qel::NativePath& path, qel::settings::SettingsChangeList& list);

// Sets the replace flag and reads the file into list: 0, or 0x8000004B when the file cannot be opened
// or read (the entries read before stay in the list).
result_t LoadChangeList(ozu::IServiceLocator* locator, const qel::NativePath& path,
                        qel::settings::SettingsChangeList& list);

// Writes the settings, or with filters only the named paths. Throws
// WriteSettingsUnusedFiltersException (before writing anything) and ozu::CheckResultFailedException.
void WriteSettings(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                   const std::vector<std::string>& filters, std::ostream& stream);

// The text of a stored value as settings text shows it: strings in the locale's encoding, numbers in
// decimal, truth values as the variant writes them, empty for an empty value.
std::string ValueText(const ozu::types::variant_t& value);

// The node's values, then its children as sections, with prefix as the path of the node.
void WriteNode(ozu::IStorage* node, std::string prefix, std::ostream& stream);
// One line a value of the node: namePrefix, the name, "=" and the value's text.
void WriteValues(ozu::IStorage* node, std::ostream& stream, const std::string& namePrefix);
// Copies into destination the parts of the tree whose paths are in filters, removing the paths
// found. Throws ozu::CheckResultFailedException.
void FilterNode(ozu::IStorage* node, std::set<std::string>& filters, std::string prefix,
                ozu::IStorage* destination);

// The change list that describes the whole record: structure id 0, the replace flag and the entries
// of its text.
void ChangeListFromAnyStruct(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                             qel::settings::SettingsChangeList& out);

// 'a', 'b', ... in set order.
std::string JoinQuoted(const std::set<std::string>& values);

}  // namespace qel::tools
