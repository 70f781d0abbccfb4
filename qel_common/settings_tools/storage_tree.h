#pragma once

// Settings records as storage trees. A record is turned into a tree by the storage serializer, worked
// on as a tree (changes applied, trees merged, printed as settings text) and turned back. Trees made
// here have a root named "root"; "unique_id" holds a node's structure id (empty for an array);
// names beginning with "nodisplay_" are hidden; array elements are named item_0000, item_0001, ...
// Stateless: any thread may call these on trees and records it alone uses.

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "ozu/storage/storage_serializer.h"
#include "ozu/trace/trace.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/blob_tools/blob_tools.h"

namespace qel::tools {

inline constexpr char kRootName[] = "root";
inline constexpr char kUniqueId[] = "unique_id";
inline constexpr char kHiddenPrefix[] = "nodisplay_";
inline constexpr char kItemPrefix[] = "item_";

// The type of one field: a structure id, a scalar type code, or for an array the type of its
// elements; kind carries the array bit 0x2000.
struct FieldType {
    uint32_t typeId = 0;
    uint32_t kind = 0;
};

// Field types by (holding structure id, field name); a base part's fields are listed under the
// deriving structure.
using FieldTypeMap = std::map<std::pair<uint32_t, std::string>, FieldType>;

// A value text that does not fit its setting: first the setting's dotted name, second the text. Not a
// std::exception: the change application catches it by type and reports it as a message.
class ValueParseErrorException : public std::pair<std::string, std::string> {
public:
    using pair::pair;
};

// True for "unique_id" and the hidden names, which no change may name and no text shows.
bool IsReservedName(const std::string& name);

// The locator's tracer; none when the locator is null or has none (tracing nothing is no error).
ozu::objptr_t<ozu::ITracer> TracerOf(ozu::IServiceLocator* locator);

// A new tree "root" holding the settings. Throws ozu::CheckResultFailedException.
ozu::objptr_t<ozu::IStorage> Serialize(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings);

// The record the tree describes. Throws ozu::CheckResultFailedException when the serializer is
// missing, and ValueParseErrorException (change_application.h) naming the refused setting.
ozu::any_struct_t Deserialize(ozu::IServiceLocator* locator, ozu::objptr_t<ozu::IStorage>& tree);

// Records in map the type of every field reachable from typeId, under keyId (the holding structure).
void CollectFieldDescriptors(uint32_t typeId, uint32_t keyId, ozu::IMetaInfoLookup* provider,
                             FieldTypeMap& map);

// Copies everything under source into destination: values and nodes of the same name are replaced
// and merged, new array items follow the destination's own. Throws ozu::CheckResultFailedException.
void MergeNode(ozu::IStorage* source, ozu::IStorage* destination);

// "item_" followed by a decimal int (strtol rules: leading blanks and a sign allowed).
bool IsItemKey(const std::string& name);
// The item name after highest: item_ and the next number with at least four digits.
std::string NextItemName(const std::string& highest);

// The node's own name into name; the result of the last name call.
result_t ReadStorageName(ozu::IStorage* node, ozu::types::string8_t& name);

// The names of a node's values and children by index, read with the size protocol of the storage;
// the result of the last call.
result_t ReadValueName(ozu::IStorage* node, uint32_t index, std::string& name);
result_t ReadNodeName(ozu::IStorage* node, uint32_t index, std::string& name);

// Calls f(name, child) for each child of the node in index order; a child that cannot be read is
// skipped and a name that cannot be read is empty.
template <class F>
void ForEachChild(ozu::IStorage* node, F&& f) {
    uint32_t count = 0;
    node->GetNodesCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        ozu::objptr_t<ozu::IStorage> child;
        node->GetNode(i, child.Ref());
        if (!child) {
            continue;
        }
        ozu::types::string8_t name;
        ReadStorageName(child.get(), name);
        if (!f(std::string(name.view()), child)) {
            return;
        }
    }
}

}  // namespace qel::tools
