/*
 * Moves settings records into storage trees and back, and merges one tree into another.
 * Serializing and deserializing go through the locator's storage serializer, and a value it
 * refuses is reported under its dotted name. The merge leans on the item-name helpers, which tell
 * array elements from named settings and number the new ones. A separate recursive walk over the
 * serializer's meta information gathers field types into a map. Failed framework results mostly
 * become exceptions through OZU_CHECK_RESULT, while the name readers hand theirs back to the
 * caller.
 */
#include "qel_common/settings_tools/storage_tree.h"

#include <boost/format.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "ozu/storage/storage_names.h"
#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"

namespace qel::tools {
namespace {

// The strtol reading of text as an int; false when it fails, overflows the int or leaves a rest.
bool ParseInt(const char* text, bool whole, int& value) {
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would read as a failure here.
    errno = 0;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // Without digits end stays at text. Where long is wider than int the two range tests catch
    // what strtol accepts; where it is not, errno does.
    if (end == text || errno != 0 || number < INT_MIN || number > INT_MAX || (whole && *end != '\0')) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

ozu::objptr_t<ozu::IStorageSerializer2> GetSerializer(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::IStorageSerializer2> serializer;
    OZU_CHECK_RESULT(ozu::GetInterface(locator, serializer.Ref()));
    return serializer;
}

// The greatest item key among the names that names(index, name) reads, "" when there is none.
template <class ReadAt>
std::string HighestItem(uint32_t count, ReadAt&& readAt) {
    std::string highest;
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        readAt(i, name);
        // Names compare as text, so among four-digit numbers item_0010 beats item_0009. Names that
        // are no item keys do not count.
        if (IsItemKey(name) && name > highest) {
            highest = name;
        }
    }
    return highest;
}

}  // namespace

ozu::objptr_t<ozu::ITracer> TracerOf(ozu::IServiceLocator* locator) {
    ozu::objptr_t<ozu::ITracer> tracer;
    if (locator != nullptr) {
        ozu::GetInterface(locator, tracer.Ref());
    }
    return tracer;
}

bool IsReservedName(const std::string& name) {
    return name == kUniqueId || name.starts_with(kHiddenPrefix);
}

ozu::objptr_t<ozu::IStorage> Serialize(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(
        tracer.get(), ozu::eTraceDebug,
        "ozu::objptr_t<ozu::IStorage> qel::tools::Serialize(ozu::IServiceLocator*, const any_struct_t&)");
    ozu::objptr_t<ozu::IStorage> root;
    // A failure here shows as the serializer's failure on a null node.
    OpenOrCreateStorage(locator, nullptr, 0, kRootName, root.Ref());
    const auto serializer = GetSerializer(locator);
    OZU_CHECK_RESULT(
        serializer->Serialize(ozu::anydescrptr_t{settings.get(), settings.meta()}, root.get(), 0, nullptr));
    return root;
}

ozu::any_struct_t Deserialize(ozu::IServiceLocator* locator, ozu::objptr_t<ozu::IStorage>& tree) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    ozu::any_struct_t result;
    const auto serializer = GetSerializer(locator);
    ozu::objptr_t<ozu::IStorageSerializerError> error;
    // Success returns at once; everything below only gathers what the exception is to say.
    if (OZU_SUCCEEDED(serializer->Deserialize(result, tree.get(), ozu::IStorageSerializer2::Flags::Default,
                                              error.Ref()))) {
        return result;
    }
    // A failure without an error object cannot name a setting, so it leaves as a failed check with
    // eUnexpected.
    OZU_CHECK_RESULT(error ? ozu::sOk : ozu::eUnexpected);
    ozu::objptr_t<ozu::IStorageSerializerErrorLocation> location;
    OZU_CHECK_RESULT(error.QueryInterface(location.Ref()));
    ozu::types::string8_t path;
    ozu::types::string8_t valueName;
    location->GetLocation(path, valueName);
    std::string name = ozu::text::ToStdString(valueName);
    // Path "a.b" and value "c" give "a.b.c"; a value directly under the root has an empty path and
    // keeps its bare name.
    if (!path.empty()) {
        name = ozu::text::ToStdString(path) + "." + name;
    }
    std::string valueText;
    ozu::objptr_t<ozu::IStorage> node;
    ozu::types::variant_t value;
    // Reading the refused text is best effort: when the node or value cannot be read, the
    // exception still names the setting and carries an empty text.
    if (OZU_SUCCEEDED(location->GetNode(node.Ref())) &&
        OZU_SUCCEEDED(node->GetValue(valueName.c_str(), value, nullptr))) {
        try {
            valueText = ozu::types::VariantToString(value);
        } catch (const std::exception&) {
            // A value without a text form is reported with an empty text.
        }
    }
    ozu::types::string16_t message;
    int32_t code = 0;
    // The serializer's message and code go to the trace only; the exception carries just the name
    // and the text.
    error->GetMessage(message);
    error->GetCode(code);
    OZU_TRACE(tracer.get(), ozu::eTraceDebug,
              "deserialize error: " << message << ", code: " << static_cast<long>(code));
    throw ValueParseErrorException(std::move(name), std::move(valueText));
}

void CollectFieldDescriptors(uint32_t typeId, uint32_t keyId, ozu::IMetaInfoLookup* provider,
                             FieldTypeMap& map) {
    const ozu::SerObjMetaInfo* meta = nullptr;
    // A type without meta information ends the recursion, which is how the walk stops at its
    // leaves.
    if (provider == nullptr || OZU_FAILED(provider->FindMetaInfo(typeId, &meta)) || meta == nullptr) {
        return;
    }
    for (const ozu::SerObjFieldInfo* field = meta->fields; field->marker != ozu::kSerFieldTableEnd; ++field) {
        if ((field->marker & ozu::kSerFieldBasePart) != 0) {
            // A base part passes keyId on unchanged, so its fields are recorded under the deriving
            // structure.
            CollectFieldDescriptors(field->typeCode, keyId, provider, map);
            continue;
        }
        map[{keyId, field->name}] = FieldType{field->typeCode, field->marker};
        // The field's own type becomes the key for the level below: field f of type T in structure
        // S is stored as {S, f}, and the fields of T under {T, ...}.
        CollectFieldDescriptors(field->typeCode, field->typeCode, provider, map);
    }
}

void MergeNode(ozu::IStorage* source, ozu::IStorage* destination) {
    uint32_t count = 0;
    OZU_CHECK_RESULT(destination->GetValuesCount(count));
    // Taken before anything is copied, so that numbering starts after the destination's own items.
    std::string highest = HighestItem(
        count, [&](uint32_t i, std::string& name) { OZU_CHECK_RESULT(ReadValueName(destination, i, name)); });
    OZU_CHECK_RESULT(source->GetValuesCount(count));
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        OZU_CHECK_RESULT(ReadValueName(source, i, name));
        ozu::types::variant_t value;
        OZU_CHECK_RESULT(source->GetValue(i, value, nullptr));
        ozu::types::variant_t existing;
        // The read only tests whether the name exists. An existing value is overwritten, while an
        // absent item is renumbered: with item_0000 and item_0001 present, an incoming item_0005
        // becomes item_0002 and the next absent one item_0003.
        if (OZU_FAILED(destination->GetValue(name.c_str(), existing, nullptr)) && IsItemKey(name)) {
            name = highest = NextItemName(highest);
        }
        OZU_CHECK_RESULT(destination->SetValue(name.c_str(), value, nullptr));
    }

    // Zeroed so that a count call that fails without writing does not leave the number of source
    // values for the scan below.
    count = 0;
    destination->GetNodesCount(count);
    highest = HighestItem(count, [&](uint32_t i, std::string& name) { ReadNodeName(destination, i, name); });
    ForEachChild(source, [&](std::string name, const ozu::objptr_t<ozu::IStorage>& child) {
        ozu::objptr_t<ozu::IStorage> target;
        if (OZU_FAILED(destination->GetNode(name.c_str(), target.Ref()))) {
            if (IsItemKey(name)) {
                name = highest = NextItemName(highest);
            }
            OZU_CHECK_RESULT(destination->AppendNode(name.c_str(), target.Ref()));
        }
        // A node just appended is filled by the same recursion that merges into an existing one.
        MergeNode(child.get(), target.get());
        return true;
    });
}

bool IsItemKey(const std::string& name) {
    int number = 0;
    // The prefix test guarantees the five characters skipped here. "item_" alone has no digits and
    // "item_12x" leaves a rest, so both are refused.
    return name.starts_with(kItemPrefix) && ParseInt(name.c_str() + 5, true, number);
}

std::string NextItemName(const std::string& highest) {
    int number = 0;
    long long next = 0;
    // The size test guards the offset; an empty name keeps next at 0 and yields item_0000. Text
    // after the digits is ignored.
    if (highest.size() >= 5 && ParseInt(highest.c_str() + 5, false, number)) {
        // Added as long long, so that the greatest int still has a successor.
        next = number + 1LL;
    }
    return kItemPrefix + (boost::format("%04d") % next).str();
}

result_t ReadStorageName(ozu::IStorage* node, ozu::types::string8_t& name) {
    if (node == nullptr) {
        return ozu::eInvalidArgument;
    }
    std::string text;
    const result_t result =
        ozu::ReadStorageName(text, [&](char* buffer, uint32_t& size) { return node->GetName(buffer, size); });
    // The name is assigned whatever the result, so callers that need a valid one must look at the
    // result.
    name.assign(text.data(), text.size());
    return result;
}

result_t ReadValueName(ozu::IStorage* node, uint32_t index, std::string& name) {
    // The node is dereferenced, so it must not be null, unlike in ReadStorageName.
    return ozu::ReadValueName(*node, index, name);
}

result_t ReadNodeName(ozu::IStorage* node, uint32_t index, std::string& name) {
    return ozu::ReadNodeName(*node, index, name);
}

}  // namespace qel::tools
