#include "qel_common/settings_tools_json/settings_tools_json.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "ozu/trace/trace.h"
#include "qel_common/settings_tools/storage_tree.h"

namespace qel::tools::json {
namespace {

bool IsDigits(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name component of a member: item_%04d of a name or index made of digits alone, else the name.
// Throws std::out_of_range for a number beyond int.
std::string Component(const std::string& key) {
    if (!IsDigits(key)) {
        return key;
    }
    char item[32];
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
        Flatten(member, prefix + Component(key) + ".", list);
        return;
    }
    if (key.starts_with(kHiddenPrefix)) {
        return;
    }
    const std::string name = prefix + Component(key);
    const std::string text = member.asString();
    // As C texts: a NUL inside a name or value ends it.
    list.changes.push_back({ozu::types::string8_t(name.c_str()), ozu::types::string8_t(text.c_str())});
}

void Flatten(const Json::Value& value, const std::string& prefix, qel::settings::SettingsChangeList& list) {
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

}  // namespace

result_t LoadChangeListJson(ozu::IServiceLocator* locator, const qel::NativePath& path,
                            qel::settings::SettingsChangeList& list) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE(tracer.get(), ozu::eTraceDebug,
              "result_t qel::tools::json::LoadChangeListJson(ozu::IServiceLocator*, const qel::NativePath&, "
              "qel::settings::SettingsChangeList&)");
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
        Flatten(root, std::string(), list);
        return ozu::sOk;
    } catch (const std::exception& e) {
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot read settings from file " << path << ": " << e.what());
        return ozu::eFail;
    }
}

}  // namespace qel::tools::json
