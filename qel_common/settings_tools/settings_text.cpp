/*
 * Reads settings text into a change list and prints a record's storage tree as the same kind of
 * text. Reading goes from the file loader down to the line parser, which appends entries as it
 * meets them. Writing serializes the record, narrows the tree when filters are given and prints it
 * recursively, a node's own lines before its sections. A whole-record change list is made by
 * printing the record into memory and parsing that text, so a change to the written form must be
 * matched in the parser.
 */
#include "qel_common/settings_tools/settings_text.h"

#include <cerrno>
#include <fstream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "ozu/text/convert.h"
#include "qel_common/settings_tools/change_application.h"
#include "qel_common/tools/key_value/key_value.h"
#include "qel_common/types/enum_names.h"

namespace qel::tools {
namespace {

// Shrinks from the end first, so a text of only white space stops at end 0 and yields an empty
// string. The global C++ locale decides what white space is.
std::string Trim(const std::string& text) {
    const std::locale locale;
    size_t end = text.size();
    while (end > 0 && std::isspace(text[end - 1], locale)) {
        --end;
    }
    size_t begin = 0;
    while (begin < end && std::isspace(text[begin], locale)) {
        ++begin;
    }
    return text.substr(begin, end - begin);
}

void RemoveAll(std::string& text, char character) {
    std::erase(text, character);
}

ozu::types::string8_t ToString8(const std::string& text) {
    return ozu::types::string8_t(text.data(), text.size());
}

// Whether the node has a value that makes it a section of its own: one that is shown and is not an
// array item.
bool HasOwnValue(ozu::IStorage* node) {
    // A node holding only item_0000 and item_0001 gives false, as does an empty one; a node that
    // also holds Path gives true.
    uint32_t count = 0;
    node->GetValuesCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        ReadValueName(node, i, name);
        if (!IsReservedName(name) && !IsItemKey(name)) {
            return true;
        }
    }
    return false;
}

uint32_t ValuesCount(ozu::IStorage* node) {
    uint32_t count = 0;
    node->GetValuesCount(count);
    return count;
}

uint32_t NodesCount(ozu::IStorage* node) {
    uint32_t count = 0;
    node->GetNodesCount(count);
    return count;
}

}  // namespace

std::string ValueText(const ozu::types::variant_t& value) {
    switch (value.Type()) {
        case ozu::types::VariantType::Empty:
            return std::string();
        case ozu::types::VariantType::String8:
            return ozu::text::ToStdString(value.Get<ozu::types::VariantType::String8>());
        case ozu::types::VariantType::String16:
            return ozu::text::Utf16ToMultibyte(value.Get<ozu::types::VariantType::String16>());
        default:
            return ozu::types::VariantToString(value);
    }
}

void ReadIniImpl(ozu::ITracer* tracer, std::istream& stream, std::string section,
                 qel::settings::SettingsChangeList& list) {
    std::string line;
    while (std::getline(stream, line, stream.widen('\n'))) {
        const std::string trimmed = Trim(line);
        // Traced before the length check, so a line that is refused as too long still shows in the
        // trace.
        OZU_TRACE(tracer, ozu::eTraceDebug, MaskCredentials(trimmed));
        if (trimmed.size() > kMaxSettingsLineLength) {
            throw std::out_of_range("settings string is too long");
        }
        if (trimmed.empty()) {
            continue;
        }
        if (trimmed.front() == '[') {
            // A header holds the full path and replaces the previous section; nothing is nested.
            // After [ScanScope.item_0000] the line Path="/home" becomes the entry
            // ScanScope.item_0000.Path with the value /home.
            section = trimmed;
            RemoveAll(section, '[');
            RemoveAll(section, ']');
            continue;
        }
        std::string key;
        std::string value;
        SplitKeyValueOrThrow(trimmed, key, value);
        RemoveAll(value, '"');
        const std::string name = section.empty() ? key : section + "." + key;
        list.changes.push_back(qel::settings::SettingsChange{ToString8(name), ToString8(value)});
    }
}

void ReadIni(ozu::ITracer* tracer, const qel::NativePath& path, qel::settings::SettingsChangeList& list) {
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    std::ifstream file(path.c_str());
    if (!file.is_open()) {
        // Reading nothing would pass for a file that replaces every section with defaults.
        throw std::system_error(errno, std::generic_category(), "cannot open the file");
    }
    ReadIniImpl(tracer, file, std::string(), list);
}

result_t LoadChangeList(ozu::IServiceLocator* locator, const qel::NativePath& path,
                        qel::settings::SettingsChangeList& list) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    // Set before reading, so the flag holds even when the read fails.
    list.replace = true;
    try {
        ReadIni(tracer.get(), path, list);
        return ozu::sOk;
    } catch (const std::exception& e) {
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot read settings from file " << path << ": " << MaskCredentials(e.what()));
        return ozu::eFail;
    }
}

void WriteValues(ozu::IStorage* node, std::ostream& stream, const std::string& namePrefix) {
    const uint32_t count = ValuesCount(node);
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        ReadValueName(node, i, name);
        if (IsReservedName(name)) {
            continue;
        }
        ozu::types::variant_t value;
        node->GetValue(i, value, nullptr);
        std::string text = ValueText(value);
        // Only values of an enumeration are rewritten (to their names): a text such as "-1" or "0012"
        // in any other field is shown as it is.
        if (qel::types::EnumFieldMap.Find(name)) {
            text = qel::types::EnumValueTextToString(name, text);
        }
        stream << namePrefix << name << '=' << text << '\n';
    }
}

void WriteNode(ozu::IStorage* node, std::string prefix, std::ostream& stream) {
    WriteValues(node, stream, std::string());
    if (!prefix.empty()) {
        prefix += '.';
    }
    std::vector<std::pair<std::string, ozu::objptr_t<ozu::IStorage>>> sections;
    ForEachChild(node, [&](const std::string& name, const ozu::objptr_t<ozu::IStorage>& child) {
        if (IsReservedName(name)) {
            return true;
        }
        // In ScanScope.item_0000, a child AreaMask whose one value is item_0000 prints as a line
        // AreaMask.item_0000=..., which reads back as ScanScope.item_0000.AreaMask.item_0000. A
        // child with neither values nor nodes also comes this way and prints nothing. An item node
        // goes to the sections even when it holds only items.
        if (!IsItemKey(name) && !HasOwnValue(child.get()) && NodesCount(child.get()) == 0) {
            // An array of scalars, written in line under the node's own header. It goes before the
            // node's sections: after them its lines would be read back as lines of the last one.
            WriteValues(child.get(), stream, name + ".");
        } else {
            sections.emplace_back(prefix + name, child);
        }
        return true;
    });
    for (const auto& [path, child] : sections) {
        // A node without values gets no header, as the sections below it print their full path: a
        // ScanScope holding just item nodes shows only as [ScanScope.item_0000] and so on.
        if (ValuesCount(child.get()) != 0 && !IsReservedName(path)) {
            stream << '[' << path << "]\n";
        }
        WriteNode(child.get(), path, stream);
    }
}

// The recursion passes the same destination down, so a match lands at its top level without its
// parents' path: the filter ScanScope.item_0000.Path yields a plain Path value. Matches are erased
// from filters, so what remains is the unmatched names, and the walk can stop once none is left. A
// filter must equal the full path exactly.
void FilterNode(ozu::IStorage* node, std::set<std::string>& filters, std::string prefix,
                ozu::IStorage* destination) {
    if (!prefix.empty()) {
        prefix += '.';
    }
    ozu::types::string8_t nodeName;
    ReadStorageName(node, nodeName);
    const uint32_t values = ValuesCount(node);
    for (uint32_t i = 0; i < values; ++i) {
        std::string name;
        ReadValueName(node, i, name);
        const auto found = filters.find(prefix + name);
        if (found == filters.end()) {
            continue;
        }
        ozu::types::variant_t value;
        node->GetValue(i, value, nullptr);
        // An item key needs its list's name to be readable, so the value goes into a node named
        // like the current one: AreaMask.item_0000 yields AreaMask with item_0000 inside.
        if (IsItemKey(name)) {
            ozu::objptr_t<ozu::IStorage> holder;
            OZU_CHECK_RESULT(destination->AppendNode(nodeName.c_str(), holder.Ref()));
            OZU_CHECK_RESULT(holder->SetValue(name.c_str(), value, nullptr));
        } else {
            OZU_CHECK_RESULT(destination->SetValue(name.c_str(), value, nullptr));
        }
        filters.erase(found);
        if (filters.empty()) {
            return;
        }
    }
    ForEachChild(node, [&](const std::string& name, const ozu::objptr_t<ozu::IStorage>& child) {
        const std::string path = prefix + name;
        if (const auto found = filters.find(path); found != filters.end()) {
            // An item node's contents go straight into destination without the item key; another
            // node keeps its last name component, so the filter A.B gives a node B.
            if (IsItemKey(name)) {
                MergeNode(child.get(), destination);
            } else {
                ozu::objptr_t<ozu::IStorage> copy;
                OZU_CHECK_RESULT(destination->AppendNode(name.c_str(), copy.Ref()));
                MergeNode(child.get(), copy.get());
            }
            filters.erase(found);
            if (filters.empty()) {
                return false;
            }
        }
        // The walk goes on below a node already copied whole, so a filter naming something inside
        // it is matched too instead of being reported as unused; that part is then copied a second
        // time.
        FilterNode(child.get(), filters, path, destination);
        return !filters.empty();
    });
}

void WriteSettings(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                   const std::vector<std::string>& filters, std::ostream& stream) {
    ozu::objptr_t<ozu::IStorage> tree = Serialize(locator, settings);
    if (!filters.empty()) {
        ozu::objptr_t<ozu::IStorage> filtered;
        OZU_CHECK_RESULT(OpenOrCreateStorage(locator, nullptr, 0, kRootName, filtered.Ref()));
        // As a set, a filter given twice counts once. FilterNode consumes this copy and fills a
        // separate tree, so leftovers are known before anything reaches the stream.
        std::set<std::string> wanted(filters.begin(), filters.end());
        FilterNode(tree.get(), wanted, std::string(), filtered.get());
        if (!wanted.empty()) {
            throw WriteSettingsUnusedFiltersException(wanted);
        }
        tree = std::move(filtered);
    }
    WriteNode(tree.get(), std::string(), stream);
}

void ChangeListFromAnyStruct(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                             qel::settings::SettingsChangeList& out) {
    // Built aside and swapped in last, so out keeps its old contents if printing or parsing
    // throws; on success they are replaced, not appended to.
    qel::settings::SettingsChangeList list;
    list.replace = true;
    std::stringstream text;
    WriteSettings(locator, settings, {}, text);
    const auto tracer = TracerOf(locator);
    // The reader's line limit applies to the record's own text as well: a printed line longer than
    // kMaxSettingsLineLength throws std::out_of_range.
    ReadIniImpl(tracer.get(), text, std::string(), list);
    std::swap(out, list);
}

std::string JoinQuoted(const std::set<std::string>& values) {
    std::string joined;
    for (const std::string& value : values) {
        // This test holds for an empty value too, because each value adds at least its two quotes.
        // An empty set gives an empty string.
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += "'" + value + "'";
    }
    return joined;
}

}  // namespace qel::tools
