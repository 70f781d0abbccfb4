/*
 * Turns a storage tree into JSON text. The factory hands WriteJsonTree to the encoded storage as
 * the function that makes the text; it walks the tree from the root through AppendNode, which
 * calls itself for child nodes and AppendValue for values. All of them append to one string, so a
 * failure part way leaves incomplete text there and only the result tells. A value type without a
 * JSON form fails the whole tree instead of being left out.
 */
#include "platform/json_storage/json_storage.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ozu/storage/storage_names.h"
#include "ozu/text/convert.h"
#include "platform/storage/storage_tree.h"

namespace platform {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

// Expects UTF-8 and does not check it: bytes other than quotes, backslashes and control characters
// go out unchanged, so multi-byte characters stay as they are.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is
                // signed and be taken for control characters.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

template <class T>
void AppendNumber(std::string& out, T number) {
    // Enough for the longest results, 20 characters for a 64-bit integer and 24 for a double in
    // its shortest exact form, so the error code of to_chars is not looked at. Unlike printf,
    // to_chars ignores the locale, so the decimal separator stays a point.
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

result_t AppendValue(std::string& out, const variant_t& value) {
    switch (value.Type()) {
        case VariantType::Empty:
        case VariantType::Null:
            out += "null";
            return ozu::sOk;
        case VariantType::Bool:
            out += value.Get<VariantType::Bool>() ? "true" : "false";
            return ozu::sOk;
        case VariantType::Int8:
            AppendNumber(out, int{value.Get<VariantType::Int8>()});
            return ozu::sOk;
        case VariantType::UInt8:
            AppendNumber(out, unsigned{value.Get<VariantType::UInt8>()});
            return ozu::sOk;
        case VariantType::Int16:
            AppendNumber(out, value.Get<VariantType::Int16>());
            return ozu::sOk;
        case VariantType::UInt16:
            AppendNumber(out, value.Get<VariantType::UInt16>());
            return ozu::sOk;
        case VariantType::Int32:
            AppendNumber(out, value.Get<VariantType::Int32>());
            return ozu::sOk;
        case VariantType::UInt32:
            AppendNumber(out, value.Get<VariantType::UInt32>());
            return ozu::sOk;
        case VariantType::Int64:
            AppendNumber(out, value.Get<VariantType::Int64>());
            return ozu::sOk;
        case VariantType::UInt64:
            AppendNumber(out, value.Get<VariantType::UInt64>());
            return ozu::sOk;
        case VariantType::Double: {
            const double number = value.Get<VariantType::Double>();
            // JSON has no notation for infinities and NaN.
            if (!std::isfinite(number)) {
                return ozu::eNotSupported;
            }
            // The search below must start at this number, since the text before it may well
            // contain a point or an e. 2 becomes 2.0, while 0.5 and 1e+05 stay as they are.
            const size_t begin = out.size();
            AppendNumber(out, number);
            // A real stays a real when it is read back: 2 would be an integer.
            if (out.find_first_of(".e", begin) == std::string::npos) {
                out += ".0";
            }
            return ozu::sOk;
        }
        case VariantType::String8:
            AppendQuoted(out, value.Get<VariantType::String8>().view());
            return ozu::sOk;
        case VariantType::String16:
            AppendQuoted(out, ozu::text::Utf16ToUtf8<std::string>(value.Get<VariantType::String16>()));
            return ozu::sOk;
        default:
            // Times, byte vectors, interfaces and structures have no JSON form here.
            return ozu::eNotSupported;
    }
}

// The names a node's entries have when it is written as an array.
bool IsItemName(const std::string& name, size_t index) {
    char expected[32];
    // Four digits are the minimum, not a limit: index 7 gives item_0007 and index 12345 gives
    // item_12345.
    std::snprintf(expected, sizeof expected, "item_%04zu", index);
    return name == expected;
}

// Values come first and child nodes after them, under one running index. With two values and one
// child, the node is an array only if the names are item_0000, item_0001 and, for the child,
// item_0002. A node without entries has no name to break the rule and becomes [].
result_t AppendNode(std::string& out, ozu::IStorage& node) {
    uint32_t values = 0;
    uint32_t nodes = 0;
    result_t result = node.GetValuesCount(values);
    if (OZU_SUCCEEDED(result)) {
        result = node.GetNodesCount(nodes);
    }
    // Widened before adding, so that the sum of two 32-bit counts cannot wrap.
    std::vector<std::string> names(uint64_t{values} + nodes);
    bool array = true;
    // All names are read before anything is written, because a single name out of sequence, even
    // the last, turns the opening bracket into a brace.
    for (size_t i = 0; i < names.size() && OZU_SUCCEEDED(result); ++i) {
        result = i < values ? ozu::ReadValueName(node, static_cast<uint32_t>(i), names[i])
                            : ozu::ReadNodeName(node, static_cast<uint32_t>(i - values), names[i]);
        array = array && IsItemName(names[i], i);
    }
    if (OZU_FAILED(result)) {
        return result;
    }
    out += array ? '[' : '{';
    for (size_t i = 0; i < names.size() && OZU_SUCCEEDED(result); ++i) {
        if (i != 0) {
            out += ',';
        }
        if (!array) {
            AppendQuoted(out, names[i]);
            out += ':';
        }
        if (i < values) {
            variant_t value;
            result = node.GetValue(static_cast<uint32_t>(i), value, nullptr);
            if (OZU_SUCCEEDED(result)) {
                result = AppendValue(out, value);
            }
        } else {
            // The child is held only while its subtree is written; the depth of the recursion is
            // the depth of the tree.
            ozu::objptr_t<ozu::IStorage> child;
            result = node.GetNode(static_cast<uint32_t>(i - values), child.Ref());
            if (OZU_SUCCEEDED(result)) {
                result = AppendNode(out, *child);
            }
        }
    }
    out += array ? ']' : '}';
    return result;
}

result_t WriteJsonTree(ozu::IStorage& root, std::string& text) {
    const result_t result = AppendNode(text, root);
    text += '\n';
    return result;
}

}  // namespace

result_t JsonStorageFactory::CreateStorage(ozu::IIO* io, uint32_t flags, void* reserved,
                                           ozu::IStorage** root) {
    if (flags != 0 || reserved != nullptr) {
        return ozu::eInvalidArgument;
    }
    return CreateEncodedStorage(io, "", WriteJsonTree, root);
}

result_t CreateJsonStorageFactory(ozu::IJsonStorageFactory** out) {
    return ozu::CreateInstanceAs<JsonStorageFactory>(nullptr, out);
}

}  // namespace platform
