#pragma once

// A write-only storage node that passes on to an inner storage only the nodes and values whose dotted
// paths match its patterns, and creates nothing in the inner storage for the rest. A pattern is a
// dotted path whose components are names or "*" (any one name); a node or value passes when its path
// is a pattern, and a node also when it leads to one. The filters of one tree share one pattern tree
// and are used by one thread at a time.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ozu/object/object.h"
#include "ozu/storage/storage.h"

namespace qel::tools::storage_filter {
namespace detail {

// One component of the patterns: the components that may follow it ("*" for any name) and whether a
// pattern ends with it.
struct PatternNode {
    std::map<std::string, PatternNode> children;
    bool terminal = false;
};

template <class PatternList>
class StorageFilter : public ozu::object::Ifaces<ozu::IStorage> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // The top filter of a new tree of filters over inner. Throws std::bad_alloc.
    static result_t Create(const PatternList& patterns, ozu::IStorage* inner,
                           ozu::objptr_t<StorageFilter>& out) {
        auto root = std::make_unique<PatternNode>();
        for (const auto& pattern : patterns) {
            Add(*root, std::string_view(pattern.data(), pattern.size()));
        }
        const PatternNode* at = root.get();
        const result_t result = Make(std::string(), at, nullptr, out);
        if (OZU_SUCCEEDED(result)) {
            out->m_root = std::move(root);
            out->m_inner = inner;
        }
        return result;
    }

    // A node below a node that is dropped is dropped as well; a null name is dropped with its nodes.
    result_t AppendNode(ozu::cstr8_t name, ozu::IStorage** node) override {
        if (node == nullptr) {
            return ozu::eInvalidArgument;
        }
        *node = nullptr;
        try {
            ozu::objptr_t<StorageFilter> child;
            const PatternNode* pattern = name != nullptr ? ChildPattern(name) : nullptr;
            result_t result = Make(name != nullptr ? name : "", pattern, this, child);
            if (OZU_SUCCEEDED(result) && pattern != nullptr && pattern->terminal) {
                result = child->CreateInner();
            }
            if (OZU_SUCCEEDED(result)) {
                *node = child.Detach();
            }
            return result;
        } catch (...) {
            return ozu::ManageException();
        }
    }

    // A value outside the patterns is dropped (0); one inside goes to the inner node, which is created
    // with the nodes above it when it does not exist yet.
    result_t SetValue(ozu::cstr8_t name, const ozu::types::variant_t& value,
                      ozu::IStoredValueFormatter* formatter) override {
        if (!Passes(name)) {
            return ozu::sOk;
        }
        try {
            const result_t result = CreateInner();
            return OZU_FAILED(result) ? result : m_inner->SetValue(name, value, formatter);
        } catch (...) {
            return ozu::ManageException();
        }
    }

    // Flushes the nearest inner node: this filter's, or the one of the closest filter above.
    result_t Flush() override {
        for (StorageFilter* filter = this; filter != nullptr; filter = filter->m_parent.get()) {
            if (filter->m_inner) {
                return filter->m_inner->Flush();
            }
        }
        return ozu::sOk;
    }

    // The filter is write-only: nothing can be read or removed through it.
    result_t RemoveNode(ozu::cstr8_t) override { return ozu::eNotSupported; }
    result_t GetNode(ozu::cstr8_t, ozu::IStorage** node) override { return NoNode(node); }
    result_t GetName(ozu::str8_t, uint32_t&) override { return ozu::eNotSupported; }
    result_t GetNodesCount(uint32_t&) override { return ozu::eNotSupported; }
    result_t GetNodeName(uint32_t, ozu::str8_t, uint32_t&) override { return ozu::eNotSupported; }
    result_t GetNode(uint32_t, ozu::IStorage** node) override { return NoNode(node); }
    result_t GetValuesCount(uint32_t&) override { return ozu::eNotSupported; }
    result_t GetValueName(uint32_t, ozu::str8_t, uint32_t&) override { return ozu::eNotSupported; }
    result_t GetValue(ozu::cstr8_t, ozu::types::variant_t&, ozu::IStoredValueFormatter*) override {
        return ozu::eNotSupported;
    }
    result_t GetValue(uint32_t, ozu::types::variant_t&, ozu::IStoredValueFormatter*) override {
        return ozu::eNotSupported;
    }

private:
    static void Add(PatternNode& root, std::string_view pattern) {
        PatternNode* node = &root;
        for (size_t begin = 0; begin <= pattern.size();) {
            size_t end = pattern.find('.', begin);
            if (end == std::string_view::npos) {
                end = pattern.size();
            }
            if (begin != 0 || end != 0) {
                node = &node->children[std::string(pattern.substr(begin, end - begin))];
            }
            begin = end + 1;
        }
        node->terminal = true;
    }

    static result_t Make(std::string name, const PatternNode* pattern, StorageFilter* parent,
                         ozu::objptr_t<StorageFilter>& out) {
        StorageFilter* created = nullptr;
        const result_t result = ozu::CreateInstance(nullptr, &created);
        if (OZU_SUCCEEDED(result)) {
            out = ozu::objptr_t<StorageFilter>(created, false);
            out->m_name = std::move(name);
            out->m_pattern = pattern;
            out->m_parent = parent;
        }
        return result;
    }

    static result_t NoNode(ozu::IStorage** node) {
        if (node != nullptr) {
            *node = nullptr;
        }
        return ozu::eNotSupported;
    }

    // The pattern node of a child named name: below the last component of a pattern every name
    // stays at it.
    const PatternNode* ChildPattern(const std::string& name) const {
        if (m_pattern == nullptr || m_pattern->children.empty()) {
            return m_pattern;
        }
        auto found = m_pattern->children.find("*");
        if (found == m_pattern->children.end()) {
            found = m_pattern->children.find(name);
        }
        return found != m_pattern->children.end() ? &found->second : nullptr;
    }

    bool Passes(ozu::cstr8_t name) const {
        if (m_pattern == nullptr) {
            return false;
        }
        if (m_pattern->children.empty()) {
            return m_pattern->terminal;
        }
        const PatternNode* value = name != nullptr ? ChildPattern(name) : nullptr;
        return value != nullptr && value->terminal;
    }

    // Creates the inner node and those of the filters above that have none yet.
    result_t CreateInner() {
        if (m_inner) {
            return ozu::sOk;
        }
        if (!m_parent) {
            return ozu::eUnexpected;
        }
        const result_t result = m_parent->CreateInner();
        return OZU_FAILED(result) ? result : m_parent->m_inner->AppendNode(m_name.c_str(), m_inner.Ref());
    }

    std::string m_name;
    const PatternNode* m_pattern = nullptr;  // in the tree of the top filter; null: dropped
    ozu::objptr_t<ozu::IStorage> m_inner;
    ozu::objptr_t<StorageFilter> m_parent;
    std::unique_ptr<PatternNode> m_root;  // the top filter's only
};

}  // namespace detail

// A new top filter over inner (with a new reference) that passes what patterns (dotted texts with
// data() and size()) name. 0x80000046 for a null inner storage or out pointer; the framework's result
// for a failed allocation.
template <class PatternList>
result_t CreateStorageFilter(const PatternList& patterns, ozu::IStorage* inner, ozu::IStorage** filter) {
    if (inner == nullptr || filter == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        ozu::objptr_t<detail::StorageFilter<PatternList>> top;
        const result_t result = detail::StorageFilter<PatternList>::Create(patterns, inner, top);
        if (OZU_SUCCEEDED(result)) {
            *filter = top.Detach();
        }
        return result;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace qel::tools::storage_filter
