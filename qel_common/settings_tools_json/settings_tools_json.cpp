/*
 * Reads settings changes from a JSON file and writes settings as JSON. Reading parses the file and
 * walks it recursively, extending a dotted prefix at each container and appending one change for
 * each leaf that counts. Writing serializes the record through a storage filter into a text in
 * memory, parses that text back, rewrites its values for people, drops the reserved members and
 * only then prints to the stream. Reading reports its failures as results, whereas writing throws
 * them.
 */
#include "qel_common/settings_tools_json/settings_tools_json.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "ozu/storage/json_storage.h"
#include "ozu/storage/storage_serializer.h"
#include "ozu/streams/memory_io.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings_tools/key_value_text.h"
#include "qel_common/settings_tools/storage_tree.h"
#include "qel_common/settings_tools_json/storage_filter.h"

namespace qel::tools::json {
namespace {

bool IsDigits(const std::string& key) {
    // An empty key is no number, which keeps std::stoi from ever being given an empty text.
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name component of a member: item_%04d of a name or index made of digits alone, else the name.
// Throws std::out_of_range for a number beyond int.
std::string Component(const std::string& key) {
    if (!IsDigits(key)) {
        return key;
    }
    // The prefix takes 5 characters, an int without a sign at most 10 digits and the end 1, so 16
    // of the 32 are enough.
    char item[32];
    // Index 3 of an array and a member named "3" or "0003" all become item_0003.
    std::snprintf(item, sizeof item, "%s%04d", kItemPrefix, std::stoi(key));
    return item;
}

bool IsContainer(const Json::Value& value) {
    return value.isObject() || value.isArray();
}

void Flatten(const Json::Value& value, const std::string& prefix, qel::settings::SettingsChangeList& list);

void AddMember(const std::string& key, const Json::Value& member, const std::string& prefix,
               qel::settings::SettingsChangeList& list) {
    // An empty list or section says nothing, as a null does: files written with empty lists read back.
    if (member.isNull() || (IsContainer(member) && member.empty())) {
        return;
    }
    if (IsContainer(member)) {
        // For {"a": {"3": {"b": true}}} the prefix grows from "a." to "a.item_0003.", and the leaf
        // is appended as a.item_0003.b with the text "true".
        Flatten(member, prefix + Component(key) + ".", list);
        return;
    }
    // Tested after the containers, so it holds for leaves only; a section with such a name is
    // still walked.
    if (key.starts_with(kHiddenPrefix)) {
        return;
    }
    const std::string name = prefix + Component(key);
    // Containers have returned above, which matters because asString throws on them.
    const std::string text = member.asString();
    // As C texts: a NUL inside a name or value ends it.
    list.changes.push_back({ozu::types::string8_t(name.c_str()), ozu::types::string8_t(text.c_str())});
}

void Flatten(const Json::Value& value, const std::string& prefix, qel::settings::SettingsChangeList& list) {
    // A root that is neither array nor object matches no branch and adds no change.
    if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            AddMember(std::to_string(i), value[i], prefix, list);
        }
    } else if (value.isObject()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            AddMember(member.name(), *member, prefix, list);
        }
    }
}

// Every path, to the tenth level; the last pattern reaches every level below it.
ozu::types::vector_t<ozu::types::string8_t> EveryPath() {
    ozu::types::vector_t<ozu::types::string8_t> patterns;
    std::string pattern = "*";
    // Each round adds one component: "*", then "*.*", then "*.*.*". The filter lets a value
    // through where a pattern ends, so each of these levels needs a pattern of its own length.
    for (int level = 1; level <= 10; ++level, pattern += ".*") {
        patterns.push_back(ozu::types::string8_t(pattern.c_str()));
    }
    return patterns;
}

// Shows a number or truth value for people; texts are kept as they are, so that they read back.
void ShowValue(const std::string& key, Json::Value& value) {
    if (value.isString() || value.isNull()) {
        return;
    }
    const std::string text = value.asString();
    std::string shown = RenderValue(key, text);
    // This key is shown as a digit, not a word, and anything that does not render as "true" counts
    // as "0".
    if (key == "RunMissedStartRules") {
        shown = shown == "true" ? "1" : "0";
    } else if (shown == "true") {
        shown = "Yes";
    } else if (shown == "false") {
        shown = "No";
    }
    // Replaced only when the text differs, because the new value is a string: a 5 rendered as "5"
    // stays a JSON number, while true becomes the string "Yes".
    if (shown != text) {
        value = shown;
    }
}

void ShowValues(Json::Value& container) {
    auto visit = [](const std::string& key, Json::Value& member) {
        if (!IsContainer(member)) {
            ShowValue(key, member);
        } else if (!member.empty()) {
            ShowValues(member);
        }
    };
    if (container.isArray()) {
        for (Json::ArrayIndex i = 0; i < container.size(); ++i) {
            // Elements go by their index, so the name of the array itself never reaches ShowValue.
            visit(std::to_string(i), container[i]);
        }
    } else {
        for (auto member = container.begin(); member != container.end(); ++member) {
            visit(member.name(), *member);
        }
    }
}

void RemoveIdentity(Json::Value& value) {
    if (value.isArray()) {
        for (Json::Value& element : value) {
            RemoveIdentity(element);
        }
    } else if (value.isObject()) {
        // getMemberNames returns a copy of the names, so members can be removed while the loop
        // runs.
        for (const std::string& name : value.getMemberNames()) {
            if (IsReservedName(name)) {
                value.removeMember(name);
            } else {
                RemoveIdentity(value[name]);
            }
        }
    }
}

}  // namespace

result_t WriteSettingsJson(ozu::IServiceLocator* locator, const ozu::any_struct_t& settings,
                           std::ostream& stream) {
    // A null locator is turned into an exception, like the other failures here, and not into a
    // returned result.
    OZU_CHECK_RESULT(locator != nullptr ? ozu::sOk : ozu::eInvalidArgument);
    ozu::types::string8_t text;
    ozu::objptr_t<ozu::IIO> io;
    // The storage writes through io into text, so text has to outlive both; being declared first,
    // it is destroyed last.
    OZU_CHECK_RESULT(
        ozu::memory_io::CreateReadWriteIo<ozu::memory_io::ExternalStorageTraits>(&text, io.Ref()));
    ozu::objptr_t<ozu::IJsonStorageFactory> factory;
    OZU_CHECK_RESULT(ozu::GetInterface(locator, factory.Ref()));
    ozu::objptr_t<ozu::IStorage> storage;
    OZU_CHECK_RESULT(factory->CreateStorage(io.get(), 0, nullptr, storage.Ref()));
    ozu::objptr_t<ozu::IStorage> filter;
    OZU_CHECK_RESULT(storage_filter::CreateStorageFilter(EveryPath(), storage.get(), filter.Ref()));
    ozu::objptr_t<ozu::IStorageSerializer2> serializer;
    OZU_CHECK_RESULT(ozu::GetInterface(locator, serializer.Ref()));
    using Flags = ozu::IStorageSerializer2::Flags;
    // Typed values keep numbers and truth values apart from strings, which ShowValue relies on to
    // leave texts alone.
    OZU_CHECK_RESULT(serializer->Serialize(ozu::anydescrptr_t{settings.get(), settings.meta()}, filter.get(),
                                           Flags::TypedValues | Flags::BareArrays, nullptr));
    // Must come before the parse, since text is complete only once the storage has passed on what
    // it holds.
    OZU_CHECK_RESULT(filter->Flush());

    Json::Value root;
    Json::Reader reader;
    // Half a document shown as the whole would pass for settings that are not there.
    OZU_CHECK_RESULT(reader.parse(text.data(), text.data() + text.size(), root) ? ozu::sOk : ozu::eFail);
    ShowValues(root);
    RemoveIdentity(root);
    stream << Json::StyledWriter().write(root);
    return ozu::sOk;
}

result_t LoadChangeListJson(ozu::IServiceLocator* locator, const qel::NativePath& path,
                            qel::settings::SettingsChangeList& list) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    // Set before the file is touched, so it stays set when loading fails. The list is not cleared;
    // changes are added to what it already holds.
    list.replace = true;
    try {
        // A file that cannot be opened reads as no text, which is no JSON.
        std::ifstream file(path.c_str());
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(file, root)) {
            OZU_TRACE(tracer.get(), ozu::eTraceError, "Invalid json file " << path);
            return ozu::eFail;
        }
        // The empty prefix makes top-level names start without a dot.
        Flatten(root, std::string(), list);
        return ozu::sOk;
    } catch (const std::exception& e) {
        // The std::out_of_range from Component also ends here, so a member named 99999999999 fails
        // the load.
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot read settings from file " << path << ": " << e.what());
        return ozu::eFail;
    }
}

}  // namespace qel::tools::json
