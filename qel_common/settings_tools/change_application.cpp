/*
 * Applies a list of named text changes to a settings structure by way of storage trees. The
 * changes are first checked as text, then MakeNode translates enumeration names and has
 * ApplyChange build a tree that holds just the changed fields. UpdateSettings serializes the
 * current settings to a second tree, merges the first into it and reads the result back as a
 * structure. Errors travel as exceptions up to the overload that returns a result_t, which turns
 * them into messages and a result code.
 */
#include "qel_common/settings_tools/change_application.h"

#include <boost/lexical_cast.hpp>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <vector>

#include "ozu/text/convert.h"
#include "ozu/trace/trace.h"
#include "qel_common/tools/key_value/key_value.h"
#include "qel_common/types/enum_names.h"

namespace qel::tools {
namespace {

// A bit within a field's kind rather than a whole value, so it is tested with &.
constexpr uint32_t kArrayKind = ozu::kSerFieldArray;

// Never returns an empty vector, which lets callers use back(): a name without dots gives one
// component, and an empty name gives one empty component. "A.B" gives "A" and "B".
std::vector<std::string> SplitName(const std::string& name) {
    std::vector<std::string> components;
    size_t start = 0;
    for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
        components.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
    components.push_back(name.substr(start));
    return components;
}

// Throws boost::bad_lexical_cast when the text does not read as a scalar of the type code.
void CheckValueText(uint32_t typeCode, const std::string& text) {
    // The mask drops the bits above 0x1FFF. The values read below are discarded, since only the
    // exception matters; the whole text has to fit, so "60s" fails for any of the integer types
    // and "70000" fails for a uint16_t.
    switch (typeCode & 0x1FFF) {
        case ozu::kSerFieldUInt8:
            boost::lexical_cast<unsigned char>(text);
            break;
        case ozu::kSerFieldInt8:
            boost::lexical_cast<signed char>(text);
            break;
        case ozu::kSerFieldUInt16:
            boost::lexical_cast<uint16_t>(text);
            break;
        case ozu::kSerFieldUInt32:
            boost::lexical_cast<uint32_t>(text);
            break;
        case ozu::kSerFieldUInt64:
            boost::lexical_cast<uint64_t>(text);
            break;
        case ozu::kSerFieldInt16:
            boost::lexical_cast<int16_t>(text);
            break;
        case ozu::kSerFieldInt32:
            boost::lexical_cast<int32_t>(text);
            break;
        case ozu::kSerFieldInt64:
            boost::lexical_cast<int64_t>(text);
            break;
        // Bit 0x1000 is inside the mask and survives it, so the floating-point codes are listed
        // both with and without it.
        case ozu::kSerFieldDouble:
        case ozu::kSerFieldDouble | 0x1000:
            boost::lexical_cast<double>(text);
            break;
        case ozu::kSerFieldFloat:
        case ozu::kSerFieldFloat | 0x1000:
            boost::lexical_cast<float>(text);
            break;
        default:
            // Booleans, texts and enumerations are read by the deserializer.
            break;
    }
}

// Tells a node that is absent from a storage that failed: ApplyChange creates the node in the
// first case, RemoveNamedNode has nothing to do, and both pass other failures on.
bool IsMissingChild(result_t result) {
    return result == ozu::eFileNotFound || result == ozu::ePathNotFound || result == ozu::eNotFound;
}

qel::TrMessage::Param TextParam(const std::string& text) {
    qel::TrMessage::Param param;
    param.text = ozu::types::string8_t(text.data(), text.size());
    return param;
}

// The parameters are positional: InvalidValue1Settings2, for one, takes the value first and the
// setting name second.
void AddMessage(qel::ValidationMessages& messages, qel::Msg id, std::initializer_list<std::string> params) {
    qel::TrMessage message;
    message.id = id;
    for (const std::string& param : params) {
        message.params.push_back(TextParam(param));
    }
    messages.push_back(std::move(message));
}

// The first group of the expression is the text to keep, which the replacement puts back as $1.
struct MaskRule {
    std::regex expression;
    const char* replacement;
};

// The expressions are compiled once, on the first call, and shared by later ones. With the first
// rule "a=u:p@h" becomes "a=u:***@h"; the last rule hides the rest of the line after a name
// containing "password" and an equals sign, in any letter case.
const std::vector<MaskRule>& MaskRules() {
    static const std::vector<MaskRule> rules = {
        // URL user information, at the start of a text, after a blank, an equals sign or "//": the
        // password runs to the last "@" of the word.
        {std::regex(R"(((?:^|[\s=]|//)[^:/@\s=]*):\S*@)"), "$1:***@"},
        {std::regex(R"(([^:]+):([^@]+)@([^:]+):(\d+))"), "$1:***@$3:$4"},
        {std::regex(R"(([^\s=]*password[^\s=]*\s*=\s*).*)", std::regex::icase), "$1***"},
    };
    return rules;
}

// Removes the node that components name below root, when there is one.
void RemoveNamedNode(ozu::IStorage* root, const std::vector<std::string>& components) {
    ozu::objptr_t<ozu::IStorage> node(root);
    // Walks down to the parent of the last component, since a node is removed through its parent.
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        ozu::objptr_t<ozu::IStorage> child;
        if (OZU_FAILED(node->GetNode(components[i].c_str(), child.Ref()))) {
            return;
        }
        node = std::move(child);
    }
    const result_t removed = node->RemoveNode(components.back().c_str());
    if (OZU_FAILED(removed) && !IsMissingChild(removed)) {
        OZU_CHECK_RESULT(removed);
    }
}

}  // namespace

// Joins the components before the first item key, so an item of a list nested in another list
// yields the outer one. The result is empty when the name has no item key, or starts with one.
std::string OutermostListOf(const std::string& name) {
    const std::vector<std::string> components = SplitName(name);
    std::string list;
    for (const std::string& component : components) {
        if (IsItemKey(component)) {
            return list;
        }
        list += list.empty() ? component : "." + component;
    }
    return std::string();
}

// Walks the name down the type map and the tree together, creating nodes as needed. In a name made
// of ScanScope, an item key and Path, ScanScope sets typeId to the type of its items and kind to
// an array, the item key clears kind, and Path is then looked up in the item type. A name that
// does not fit throws a runtime_error with the offending component alone.
void ApplyChange(const FieldTypeMap& map, ozu::types::serid_t serId, const std::string& name,
                 const std::string& value, ozu::IStorage* root) {
    const std::vector<std::string> components = SplitName(name);
    uint32_t typeId = serId;
    uint32_t kind = 0;
    // The structure that holds the current component.
    uint32_t holderId = serId;
    ozu::objptr_t<ozu::IStorage> node(root);
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& component = components[i];
        const bool last = i + 1 == components.size();
        if (IsReservedName(component)) {
            throw std::runtime_error(component);
        }
        if (IsItemKey(component)) {
            // An item key is valid only directly after an array; typeId stays as it is because it
            // already names the type of the items.
            if ((kind & kArrayKind) == 0) {
                throw std::runtime_error(component);
            }
            kind = 0;
        } else {
            // The reverse rule: after an array the next component has to be an item key.
            if ((kind & kArrayKind) != 0) {
                throw std::runtime_error(component);
            }
            holderId = typeId;
            const auto found = map.find({typeId, component});
            if (found == map.end()) {
                throw std::runtime_error(component);
            }
            typeId = found->second.typeId;
            kind = found->second.kind;
        }
        if (!last) {
            ozu::objptr_t<ozu::IStorage> child;
            // An existing node is reused, so changes that share a prefix end up under the same
            // node.
            const result_t result = node->GetNode(component.c_str(), child.Ref());
            if (IsMissingChild(result)) {
                OZU_CHECK_RESULT(node->AppendNode(component.c_str(), child.Ref()));
            } else {
                OZU_CHECK_RESULT(result);
            }
            // Array nodes get an empty id, structure nodes the id of their type. An item counts as
            // a structure here, because its key has cleared kind.
            const auto uniqueId = (kind & kArrayKind) != 0
                                      ? ozu::types::variant_t()
                                      : ozu::types::variant_t::Make<ozu::types::VariantType::UInt32>(typeId);
            OZU_CHECK_RESULT(child->SetValue(kUniqueId, uniqueId, nullptr));
            node = std::move(child);
            continue;
        }
        if (!IsItemKey(component) && (kind & kArrayKind) != 0) {
            // A whole array cannot take a value.
            throw std::runtime_error(component);
        }
        // A field is checked as the type the structure that holds it gives it; an array item is read
        // by the deserializer.
        if (const auto own = map.find({holderId, component}); own != map.end()) {
            CheckValueText(own->second.typeId, value);
        }
        OZU_CHECK_RESULT(node->SetValue(
            component.c_str(),
            ozu::types::variant_t::Make<ozu::types::VariantType::String8>(value.data(), value.size()),
            nullptr));
    }
}

// Returns a tree with only the named fields in it, not a complete set of settings.
ozu::objptr_t<ozu::IStorage> MakeNode(ozu::IServiceLocator* locator, ozu::types::serid_t serId,
                                      const qel::settings::SettingsChangeList& changes) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug);
    ozu::objptr_t<ozu::IMetaInfoLookup> provider;
    OZU_CHECK_RESULT(ozu::GetInterface(locator, provider.Ref()));
    FieldTypeMap map;
    CollectFieldDescriptors(serId, serId, provider.get(), map);

    ozu::objptr_t<ozu::IStorage> root;
    OZU_CHECK_RESULT(OpenOrCreateStorage(locator, nullptr, 0, kRootName, root.Ref()));
    // The root gets its type id here because ApplyChange stamps only the nodes below it.
    OZU_CHECK_RESULT(root->SetValue(
        kUniqueId, ozu::types::variant_t::Make<ozu::types::VariantType::UInt32>(serId), nullptr));

    // A later change of a name replaces an earlier one; the tree is built in name order.
    std::map<std::string, std::string> named;
    // Each change is translated before duplicates are dropped, so a bad value fails even if a
    // later change of the same name would replace it. Of two changes of TimeLimit, to 60 and then
    // to 90, only 90 reaches the tree.
    for (const auto& change : changes.changes) {
        const std::string name = ozu::text::ToStdString(change.name);
        const std::string value = ozu::text::ToStdString(change.value);
        try {
            // Only the last component and the value go into the translation, so fields of the same
            // name in different structures are translated alike.
            named[name] = qel::types::EnumValueFromString(LastNameComponent(name), value);
        } catch (const std::runtime_error& e) {
            OZU_TRACE(tracer.get(), ozu::eTraceDebug, "translate value error: " << e.what());
            throw ValueParseErrorException(name, value);
        }
    }
    for (const auto& [name, value] : named) {
        try {
            ApplyChange(map, serId, name, value, root.get());
        } catch (const boost::bad_lexical_cast& e) {
            OZU_TRACE(tracer.get(), ozu::eTraceDebug, "append error: " << e.what());
            throw ValueParseErrorException(name, value);
        }
    }
    return root;
}

// Leaves current untouched and returns a new structure. The change tree is built first, so a wrong
// name or value throws before any list is removed.
ozu::any_struct_t UpdateSettings(ozu::IServiceLocator* locator, const ozu::any_struct_t& current,
                                 const qel::settings::SettingsChangeList& changes) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(tracer.get(), ozu::eTraceDebug,
                       "ozu::any_struct_t qel::tools::UpdateSettings(ozu::IServiceLocator*, const "
                       "any_struct_t&, const qel::settings::SettingsChangeList&)");
    const ozu::types::serid_t serId = current.meta() != nullptr ? current.meta()->id : 0;
    const auto changeTree = MakeNode(locator, serId, changes);
    auto currentTree = Serialize(locator, current);
    if (changes.replace) {
        // A file replaces the lists it names, whole; everything else it names is merged, and what it
        // does not name stays as it is.
        std::set<std::string> lists;
        // Only lists with at least one item named are collected, each once however many of its
        // items are named; a list the changes do not mention keeps its items.
        for (const auto& change : changes.changes) {
            if (std::string list = OutermostListOf(ozu::text::ToStdString(change.name)); !list.empty()) {
                lists.insert(std::move(list));
            }
        }
        // Has to come before the merge, which would otherwise leave old items beside the new ones:
        // with three areas stored and one named, the result has one.
        for (const std::string& list : lists) {
            RemoveNamedNode(currentTree.get(), SplitName(list));
        }
    }
    MergeNode(changeTree.get(), currentTree.get());
    return Deserialize(locator, currentTree);
}

// Assigns out only on success. The messages are appended to, so what the caller already had in
// them stays.
result_t UpdateSettings(ozu::IServiceLocator* locator, const ozu::any_struct_t& current,
                        const qel::settings::SettingsChangeList& changes, ozu::any_struct_t& out,
                        qel::ValidationMessages& messages) {
    const auto tracer = TracerOf(locator);
    OZU_TRACE_FUNCTION(
        tracer.get(), ozu::eTraceDebug,
        "result_t qel::tools::UpdateSettings(ozu::IServiceLocator*, const any_struct_t&, const "
        "qel::settings::SettingsChangeList&, ozu::any_struct_t&, qel::ValidationMessages&)");
    try {
        const ozu::types::serid_t serId = current.meta() != nullptr ? current.meta()->id : 0;
        // Settings without meta information count as type 0. A mismatch returns without adding a
        // message.
        if (serId != changes.serId) {
            OZU_TRACE(tracer.get(), ozu::eTraceError,
                      "Expected settings type 0x" << ozu::detail::Hex << serId << " but current type is 0x"
                                                  << changes.serId);
            return ozu::eInvalidArgument;
        }
        if (const result_t result = OZU_TRACE_CHECK_RESULT(
                tracer.get(), ValidateChangeList(changes, messages), "Cannot validate change list");
            OZU_FAILED(result)) {
            return result;
        }
        out = UpdateSettings(locator, current, changes);
        return ozu::sOk;
    } catch (const ValueParseErrorException& e) {
        OZU_TRACE(tracer.get(), ozu::eTraceError,
                  "Cannot parse value '" << MaskCredentials(e.second) << "' for setting '" << e.first << "'");
        // The exception holds the name in first and the value in second, while the message wants
        // them the other way round.
        AddMessage(messages, qel::Msg::InvalidValue1Settings2, {e.second, e.first});
    } catch (const std::runtime_error& e) {
        OZU_TRACE(tracer.get(), ozu::eTraceError, "Cannot update settings: " << e.what());
        // For a name that ApplyChange rejects, the text is the single component that did not fit,
        // not the full dotted name.
        AddMessage(messages, qel::Msg::UnsupportedSetting1, {e.what()});
    } catch (...) {
        // Anything else thrown leaves a trace line but no message, so a caller can get eFail with
        // nothing added to messages.
        OZU_TRACE(tracer.get(), ozu::eTraceError, "Unexpected error");
    }
    return ozu::eFail;
}

// Goes through all changes instead of stopping at the first bad one, so the user sees every
// rejected value at once. A change adds at most one message: a value that is too long is not
// searched for line breaks.
result_t ValidateChangeList(const qel::settings::SettingsChangeList& changes,
                            qel::ValidationMessages& messages) {
    result_t result = ozu::sOk;
    for (const auto& change : changes.changes) {
        const std::string name = ozu::text::ToStdString(change.name);
        if (change.value.size() > kMaxSettingValueLength) {
            AddMessage(messages, qel::Msg::SettingIsTooLongAllowedSize2,
                       {name, std::to_string(kMaxSettingValueLength)});
            result = ozu::eFail;
        } else if (change.value.view().find_first_of("\r\n") != std::string_view::npos) {
            AddMessage(messages, qel::Msg::InvalidValue1Settings2,
                       {ozu::text::ToStdString(change.value), name});
            result = ozu::eFail;
        }
    }
    return result;
}

std::string MaskCredentials(const std::string& text) {
    std::string masked = text;
    // Each rule works on the output of the one before, so a text can be masked by several rules; a
    // text that none of them matches comes back unchanged.
    for (const MaskRule& rule : MaskRules()) {
        masked = std::regex_replace(masked, rule.expression, rule.replacement);
    }
    return masked;
}

}  // namespace qel::tools
