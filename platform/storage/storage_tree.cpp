/*
 * Holds a tree of named nodes with variant values in memory and writes it whole to an IO object. A
 * storage created over an IO without an encoder is first loaded from it; after that, edits touch
 * memory alone until Flush, which may be called on any node and serializes from the root. Parents
 * own their children by reference, and the nodes of a tree share one TreeIo, handed on to each
 * child when it is created. Nodes take no lock, so callers must order their calls themselves.
 */
#include "platform/storage/storage_tree.h"

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ozu/exceptions/manage_exception.h"

namespace platform {
namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

// What every node of one tree shares: the IO the tree is written to, the root it is written from and
// the form it is written in.
struct TreeIo {
    // Null for a tree that lives in memory alone; Flush then succeeds without doing anything.
    ozu::objptr_t<ozu::IIO> io;
    ozu::IStorage* root = nullptr;  // cleared when the root goes; the root is not kept alive by its nodes
    TreeEncoder encode = nullptr;   // null: the format of doc/storage_format.md
};

// An array without a terminating zero, so sizeof gives 4. With the version byte after it the
// header takes 5 bytes.
constexpr char kMagic[4] = {'V', 'S', 'T', 'R'};
// LoadTree refuses any other number, so a change to the layout that Write and Read share needs a
// new one here.
constexpr uint8_t kFormatVersion = 1;
// Deeper trees are refused when read, so that a damaged file cannot exhaust the stack.
constexpr uint32_t kMaxDepth = 256;

// Copies a name out under a two-step size protocol. For "abc", a null buffer or a size of 3 gives
// eBufferTooSmall and sets size to 4, terminator included; a size of 4 copies the text and sets
// size to 3, terminator excluded.
result_t CopyName(const std::string& name, ozu::str8_t buffer, uint32_t& size) {
    const uint64_t needed = uint64_t{name.size()} + 1;
    if (needed > std::numeric_limits<uint32_t>::max()) {
        return ozu::eInvalidSize;
    }
    if (buffer == nullptr || size < needed) {
        size = static_cast<uint32_t>(needed);
        return ozu::eBufferTooSmall;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    size = static_cast<uint32_t>(name.size());
    return ozu::sOk;
}

class StorageNode : public ozu::object::Ifaces<ozu::IStorage> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    // Callers may hold child nodes longer than the root. Clearing the shared pointer makes a later
    // Flush on such a node answer eInvalidState instead of following a dangling pointer. m_tree is
    // still empty if the node goes before Create has filled it in.
    ~StorageNode() {
        if (m_tree && m_tree->root == this) {
            m_tree->root = nullptr;
        }
    }

    static result_t Create(std::string name, std::shared_ptr<TreeIo> tree, ozu::objptr_t<StorageNode>& out) {
        StorageNode* node = nullptr;
        const result_t result = ozu::CreateInstance(nullptr, &node);
        if (OZU_SUCCEEDED(result)) {
            node->m_name = std::move(name);
            node->m_tree = std::move(tree);
            // Takes over the reference that CreateInstance returned instead of adding another, so
            // the node goes when out and its later copies do.
            out = ozu::objptr_t<StorageNode>(node, false);
        }
        return result;
    }

    // Adds a child at the end without looking for one of the same name. After adding "a" twice,
    // GetNode and RemoveNode by name act on the first; removing that one brings the second into
    // view.
    result_t AppendNode(ozu::cstr8_t name, ozu::IStorage** node) override {
        if (name == nullptr || node == nullptr) {
            return ozu::eInvalidArgument;
        }
        try {
            ozu::objptr_t<StorageNode> child;
            const result_t result = Create(name, m_tree, child);
            if (OZU_FAILED(result)) {
                return result;
            }
            // The list takes its own reference and the caller then gets the one left in child. If
            // push_back throws, child frees the new node and the caller's pointer is not set.
            m_children.push_back(child);
            *node = child.Detach();
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }

    // Drops only the parent's reference. A node that a caller still holds stays usable, but the
    // tree is then written without it, even when Flush is called on that node.
    result_t RemoveNode(ozu::cstr8_t name) override {
        if (name == nullptr) {
            return ozu::eInvalidArgument;
        }
        const auto found = FindChild(name);
        if (found == m_children.end()) {
            return ozu::eNotFound;
        }
        m_children.erase(found);
        return ozu::sOk;
    }

    // The caller gets a reference of its own, made by copying the list's pointer and detaching the
    // copy, and has to release it.
    result_t GetNode(ozu::cstr8_t name, ozu::IStorage** node) override {
        if (name == nullptr || node == nullptr) {
            return ozu::eInvalidArgument;
        }
        const auto found = FindChild(name);
        if (found == m_children.end()) {
            return ozu::eNotFound;
        }
        *node = ozu::objptr_t<StorageNode>(*found).Detach();
        return ozu::sOk;
    }

    result_t GetName(ozu::str8_t buffer, uint32_t& size) override { return CopyName(m_name, buffer, size); }

    result_t GetNodesCount(uint32_t& count) override {
        count = static_cast<uint32_t>(m_children.size());
        return ozu::sOk;
    }

    // The index is the current position in the list, so removing a child moves every later one
    // down by one.
    result_t GetNodeName(uint32_t index, ozu::str8_t buffer, uint32_t& size) override {
        if (index >= m_children.size()) {
            return ozu::eOutOfRange;
        }
        return CopyName(m_children[index]->m_name, buffer, size);
    }

    result_t GetNode(uint32_t index, ozu::IStorage** node) override {
        if (node == nullptr) {
            return ozu::eInvalidArgument;
        }
        if (index >= m_children.size()) {
            return ozu::eOutOfRange;
        }
        *node = ozu::objptr_t<StorageNode>(m_children[index]).Detach();
        return ozu::sOk;
    }

    result_t GetValuesCount(uint32_t& count) override {
        count = static_cast<uint32_t>(m_values.size());
        return ozu::sOk;
    }

    result_t GetValueName(uint32_t index, ozu::str8_t buffer, uint32_t& size) override {
        if (index >= m_values.size()) {
            return ozu::eOutOfRange;
        }
        return CopyName(m_values[index].first, buffer, size);
    }

    // Adds or replaces a value. A replaced value keeps its index and a new one goes to the end, so
    // indexes already handed out stay valid.
    result_t SetValue(ozu::cstr8_t name, const variant_t& value,
                      ozu::IStoredValueFormatter* formatter) override {
        if (name == nullptr) {
            return ozu::eInvalidArgument;
        }
        try {
            // The conversion goes into a local first, so a formatter that fails leaves the old
            // value untouched.
            variant_t stored;
            if (formatter != nullptr) {
                const result_t result = formatter->ToStored(name, value, stored);
                if (OZU_FAILED(result)) {
                    return result;
                }
            } else {
                stored = value;
            }
            if (const auto found = FindValue(name); found != m_values.end()) {
                found->second = std::move(stored);
            } else {
                m_values.emplace_back(name, std::move(stored));
            }
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }

    result_t GetValue(ozu::cstr8_t name, variant_t& value, ozu::IStoredValueFormatter* formatter) override {
        if (name == nullptr) {
            return ozu::eInvalidArgument;
        }
        const auto found = FindValue(name);
        if (found == m_values.end()) {
            return ozu::eNotFound;
        }
        return HandOut(name, found->second, value, formatter);
    }

    result_t GetValue(uint32_t index, variant_t& value, ozu::IStoredValueFormatter* formatter) override {
        if (index >= m_values.size()) {
            return ozu::eOutOfRange;
        }
        return HandOut(m_values[index].first.c_str(), m_values[index].second, value, formatter);
    }

    result_t Flush() override;

    // The tree below this node in the format of doc/storage_format.md; eNotSupported for a value of
    // a type the format cannot hold.
    result_t Write(std::string& out) const;
    // Reads one node (name, values, children) and everything below it.
    result_t Read(std::string_view& in, uint32_t depth);

private:
    using Children = std::vector<ozu::objptr_t<StorageNode>>;
    using Values = std::vector<std::pair<std::string, variant_t>>;

    // Linear search for an exact, case-sensitive match; the first one wins.
    Children::iterator FindChild(std::string_view name) {
        for (auto it = m_children.begin(); it != m_children.end(); ++it) {
            if ((*it)->m_name == name) {
                return it;
            }
        }
        return m_children.end();
    }

    // Searches as FindChild does. SetValue keeps names unique, but Read appends what the file
    // holds without checking, so a repeated name from a file is reachable only by index after its
    // first entry.
    Values::iterator FindValue(std::string_view name) {
        for (auto it = m_values.begin(); it != m_values.end(); ++it) {
            if (it->first == name) {
                return it;
            }
        }
        return m_values.end();
    }

    // Common end of both GetValue overloads. With a formatter, its result alone decides the
    // outcome and what value receives; the try block turns exceptions from the conversion or the
    // copy into a result code.
    static result_t HandOut(ozu::cstr8_t name, const variant_t& stored, variant_t& value,
                            ozu::IStoredValueFormatter* formatter) {
        try {
            if (formatter != nullptr) {
                return formatter->FromStored(name, stored, value);
            }
            value = stored;
            return ozu::sOk;
        } catch (...) {
            return ozu::ManageException();
        }
    }

    std::string m_name;
    // Kept in the order of insertion, which is also the order of the indexes and of the file.
    Values m_values;
    Children m_children;
    // Shared ownership, so that a node removed from its parent or outliving the root can still
    // examine the tree's state in Flush.
    std::shared_ptr<TreeIo> m_tree;
};

// ---- The file format ----------------------------------------------------------------------------

void PutBytes(std::string& out, const void* bytes, size_t count) {
    out.append(static_cast<const char*>(bytes), count);
}

// Writes the bytes as they lie in memory, so the byte order is the machine's: on a little-endian
// one, 5 becomes 05 00 00 00. TakeU32 reads them back the same way.
void PutU32(std::string& out, uint32_t value) {
    PutBytes(out, &value, sizeof(value));
}

// Writes a 32-bit byte count and then the bytes, without a terminator, so the text may contain
// zeros. "ab" takes 4 + 2 = 6 bytes.
result_t PutText(std::string& out, std::string_view text) {
    if (text.size() > std::numeric_limits<uint32_t>::max()) {
        return ozu::eInvalidSize;
    }
    PutU32(out, static_cast<uint32_t>(text.size()));
    out.append(text);
    return ozu::sOk;
}

// Writes the raw memory of the type that belongs to Code, so its size sets the width in the file:
// 2 bytes for Int16, 8 for Int64. TakeScalar has to be used with the same code.
template <uint32_t Code>
result_t PutScalar(std::string& out, const variant_t& value) {
    const auto scalar = value.Get<Code>();
    PutBytes(out, &scalar, sizeof(scalar));
    return ozu::sOk;
}

// The type code comes first and is all there is for Empty and Null. The numbers of VariantType are
// therefore part of the file format. An unsupported type fails after its code has been appended,
// which does no harm because Flush discards the bytes on failure.
result_t PutValue(std::string& out, const variant_t& value) {
    const uint32_t type = value.Type();
    PutU32(out, type);
    switch (type) {
        case VariantType::Empty:
        case VariantType::Null:
            return ozu::sOk;
        case VariantType::Bool:
            // One byte, strictly 0 or 1; TakeValue refuses other values.
            out.push_back(value.Get<VariantType::Bool>() ? 1 : 0);
            return ozu::sOk;
        case VariantType::Int8:
            return PutScalar<VariantType::Int8>(out, value);
        case VariantType::UInt8:
            return PutScalar<VariantType::UInt8>(out, value);
        case VariantType::Int16:
            return PutScalar<VariantType::Int16>(out, value);
        case VariantType::UInt16:
            return PutScalar<VariantType::UInt16>(out, value);
        case VariantType::Int32:
            return PutScalar<VariantType::Int32>(out, value);
        case VariantType::UInt32:
            return PutScalar<VariantType::UInt32>(out, value);
        case VariantType::Int64:
            return PutScalar<VariantType::Int64>(out, value);
        case VariantType::UInt64:
            return PutScalar<VariantType::UInt64>(out, value);
        case VariantType::Double:
            return PutScalar<VariantType::Double>(out, value);
        case VariantType::DateTime:
            return PutScalar<VariantType::DateTime>(out, value);
        case VariantType::String8:
            return PutText(out, value.Get<VariantType::String8>().view());
        case VariantType::String16: {
            // The length counts bytes and not characters: three UTF-16 units are written with a
            // length of 6.
            const auto& text = value.Get<VariantType::String16>();
            return PutText(out,
                           std::string_view(reinterpret_cast<const char*>(text.data()), text.size() * 2));
        }
        case VariantType::Blob: {
            const auto& blob = value.Get<VariantType::Blob>();
            return PutText(out, std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
        }
        default:
            // Interfaces, structures and pointers have no meaning outside the process.
            return ozu::eNotSupported;
    }
}

// Moves count bytes from the front of in to out, or changes neither when too few are left. Copying
// with memcpy matters because a field may start at any address, aligned or not.
bool Take(std::string_view& in, void* out, size_t count) {
    if (in.size() < count) {
        return false;
    }
    std::memcpy(out, in.data(), count);
    in.remove_prefix(count);
    return true;
}

bool TakeU32(std::string_view& in, uint32_t& value) {
    return Take(in, &value, sizeof(value));
}

// The result points into the input buffer and must be copied before that buffer goes. When the
// text is cut short, its length has already been consumed, so the caller has to give up on the
// input.
bool TakeText(std::string_view& in, std::string_view& text) {
    uint32_t length = 0;
    // Comparing the length with what is left, rather than adding it to a position, cannot overflow
    // even for a length of 0xffffffff.
    if (!TakeU32(in, length) || in.size() < length) {
        return false;
    }
    text = in.substr(0, length);
    in.remove_prefix(length);
    return true;
}

template <uint32_t Code>
bool TakeScalar(std::string_view& in, variant_t& value) {
    ozu::types::variant_value_t<Code> scalar{};
    if (!Take(in, &scalar, sizeof(scalar))) {
        return false;
    }
    value.Emplace<Code>(scalar);
    return true;
}

// Mirrors PutValue, and a new type needs a case in both. Input that ends too early gives
// eInvalidSize, an unknown type code eInvalidType, and a Bool byte above 1 eInvalidArgument.
result_t TakeValue(std::string_view& in, variant_t& value) {
    uint32_t type = 0;
    if (!TakeU32(in, type)) {
        return ozu::eInvalidSize;
    }
    std::string_view bytes;
    bool complete = true;
    switch (type) {
        case VariantType::Empty:
            value.Clear();
            break;
        case VariantType::Null:
            value.Emplace<VariantType::Null>(nullptr);
            break;
        case VariantType::Bool: {
            uint8_t flag = 0;
            // On a missing byte flag stays 0 and a false is stored, but complete makes the whole
            // call fail below.
            complete = Take(in, &flag, 1);
            if (complete && flag > 1) {
                return ozu::eInvalidArgument;
            }
            value.Emplace<VariantType::Bool>(flag != 0);
            break;
        }
        case VariantType::Int8:
            complete = TakeScalar<VariantType::Int8>(in, value);
            break;
        case VariantType::UInt8:
            complete = TakeScalar<VariantType::UInt8>(in, value);
            break;
        case VariantType::Int16:
            complete = TakeScalar<VariantType::Int16>(in, value);
            break;
        case VariantType::UInt16:
            complete = TakeScalar<VariantType::UInt16>(in, value);
            break;
        case VariantType::Int32:
            complete = TakeScalar<VariantType::Int32>(in, value);
            break;
        case VariantType::UInt32:
            complete = TakeScalar<VariantType::UInt32>(in, value);
            break;
        case VariantType::Int64:
            complete = TakeScalar<VariantType::Int64>(in, value);
            break;
        case VariantType::UInt64:
            complete = TakeScalar<VariantType::UInt64>(in, value);
            break;
        case VariantType::Double:
            complete = TakeScalar<VariantType::Double>(in, value);
            break;
        case VariantType::DateTime:
            complete = TakeScalar<VariantType::DateTime>(in, value);
            break;
        case VariantType::String8:
            complete = TakeText(in, bytes);
            if (complete) {
                value.Emplace<VariantType::String8>(bytes.data(), bytes.size());
            }
            break;
        case VariantType::String16:
            // An odd byte count cannot hold whole 16-bit units, so a length of 5 is refused even
            // when all 5 bytes are there.
            complete = TakeText(in, bytes) && bytes.size() % 2 == 0;
            if (complete) {
                ozu::types::string16_t text(bytes.size() / 2, u'\0');
                // The source may lie at an odd address, so the units are copied as bytes: a length
                // of 6 fills 3 units.
                std::memcpy(text.data(), bytes.data(), bytes.size());
                value.Emplace<VariantType::String16>(std::move(text));
            }
            break;
        case VariantType::Blob:
            complete = TakeText(in, bytes);
            if (complete) {
                value.Emplace<VariantType::Blob>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                 bytes.size());
            }
            break;
        default:
            return ozu::eInvalidType;
    }
    return complete ? ozu::sOk : ozu::eInvalidSize;
}

// Appends the name, the value count and values, then the child count and each child in the same
// way, depth first. Read expects exactly this order. A node named "r" with one UInt32 value "a"
// and no children takes 5 + 4 + (5 + 4 + 4) + 4 = 26 bytes.
result_t StorageNode::Write(std::string& out) const {
    result_t result = PutText(out, m_name);
    if (OZU_FAILED(result)) {
        return result;
    }
    PutU32(out, static_cast<uint32_t>(m_values.size()));
    for (const auto& [name, value] : m_values) {
        if (OZU_FAILED(result = PutText(out, name)) || OZU_FAILED(result = PutValue(out, value))) {
            return result;
        }
    }
    PutU32(out, static_cast<uint32_t>(m_children.size()));
    for (const auto& child : m_children) {
        if (OZU_FAILED(result = child->Write(out))) {
            return result;
        }
    }
    return ozu::sOk;
}

// Fills a freshly created node, since it appends to the lists without clearing them, and moves in
// past what it has read. On failure the node is left partly filled and CreateTree drops the whole
// tree.
result_t StorageNode::Read(std::string_view& in, uint32_t depth) {
    // The root has depth 0, so depth 256 is still read and depth 257 is refused.
    if (depth > kMaxDepth) {
        return ozu::eInvalidSize;
    }
    std::string_view name;
    uint32_t count = 0;
    // Every value takes at least 8 bytes (an empty name and a type), every node at least 12.
    if (!TakeText(in, name) || !TakeU32(in, count) || count > in.size() / 8) {
        // With 40 bytes left, a count of 6 is refused here because 40 / 8 is 5, before the loop
        // creates anything. Dividing the size avoids the overflow that multiplying the count could
        // cause.
        return ozu::eInvalidSize;
    }
    if (depth != 0) {
        // The root keeps the name its creator gives it.
        m_name.assign(name);
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string_view valueName;
        if (!TakeText(in, valueName)) {
            return ozu::eInvalidSize;
        }
        variant_t value;
        if (const result_t result = TakeValue(in, value); OZU_FAILED(result)) {
            return result;
        }
        // valueName only points into the input buffer, which LoadTree frees, so the name is
        // copied.
        m_values.emplace_back(std::string(valueName), std::move(value));
    }
    // The same bound for children: 40 bytes left allow at most 3.
    if (!TakeU32(in, count) || count > in.size() / 12) {
        return ozu::eInvalidSize;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ozu::objptr_t<StorageNode> child;
        // The empty name is temporary: the child's own Read replaces it, as its depth is not 0.
        result_t result = Create(std::string(), m_tree, child);
        if (OZU_SUCCEEDED(result)) {
            result = child->Read(in, depth + 1);
        }
        if (OZU_FAILED(result)) {
            return result;
        }
        // Linked in only after the child and everything below it have been read.
        m_children.push_back(std::move(child));
    }
    return ozu::sOk;
}

// Writes the whole tree, whichever node it is called on. The bytes are complete in memory before
// the IO is touched, so a value that cannot be encoded leaves the existing content as it was.
result_t StorageNode::Flush() {
    if (!m_tree || !m_tree->io) {
        return ozu::sOk;
    }
    // The cast holds because CreateTree alone sets this pointer, and to a StorageNode.
    auto* root = static_cast<StorageNode*>(m_tree->root);
    if (root == nullptr) {
        // The root has gone; what is left of the tree cannot be written whole.
        return ozu::eInvalidState;
    }
    try {
        std::string bytes;
        if (m_tree->encode != nullptr) {
            if (const result_t result = m_tree->encode(*root, bytes); OZU_FAILED(result)) {
                return result;
            }
        } else {
            bytes.assign(kMagic, sizeof(kMagic));
            bytes.push_back(static_cast<char>(kFormatVersion));
            if (const result_t result = root->Write(bytes); OZU_FAILED(result)) {
                return result;
            }
        }
        // The write below takes a 32-bit count. ReadAll has the same limit, so a tree accepted
        // here is not too big to load again.
        if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
            return ozu::eInvalidSize;
        }
        ozu::IIO& io = *m_tree->io;
        uint32_t written = 0;
        // Emptied first, so that a shorter tree leaves no tail of the previous one, which LoadTree
        // would refuse. The seek is needed because loading or an earlier write has moved the
        // position.
        result_t result = io.SetSize(0);
        if (OZU_SUCCEEDED(result)) {
            result = io.Seek(ozu::IIO::SeekStart, 0, nullptr);
        }
        if (OZU_SUCCEEDED(result)) {
            result = io.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
        }
        // A write can report success and still store fewer bytes than asked; that counts as a
        // failure, and the IO is then not flushed.
        if (OZU_SUCCEEDED(result) && written != bytes.size()) {
            result = ozu::eOutOfSpace;
        }
        return OZU_SUCCEEDED(result) ? io.Flush() : result;
    } catch (...) {
        return ozu::ManageException();
    }
}

// The whole content of io, from its start.
result_t ReadAll(ozu::IIO& io, std::string& out) {
    uint64_t size = 0;
    result_t result = io.GetSize(&size);
    if (OZU_FAILED(result)) {
        return result;
    }
    // Checked before the resize, so an oversized file costs no memory, and the cast to 32 bits
    // below loses nothing.
    if (size > std::numeric_limits<uint32_t>::max()) {
        return ozu::eFileTooBig;
    }
    out.resize(size);
    uint32_t read = 0;
    result = io.Seek(ozu::IIO::SeekStart, 0, nullptr);
    if (OZU_SUCCEEDED(result) && size != 0) {
        result = io.Read(out.data(), static_cast<uint32_t>(size), &read);
        // Fewer bytes than GetSize announced means a truncated read, which is refused rather than
        // parsed.
        if (OZU_SUCCEEDED(result) && read != size) {
            result = ozu::eInvalidSize;
        }
    }
    return result;
}

result_t LoadTree(ozu::IIO& io, StorageNode& root) {
    std::string bytes;
    result_t result = ReadAll(io, bytes);
    // An empty IO is a new storage: the result is still a success and the root stays without
    // values or children.
    if (OZU_FAILED(result) || bytes.empty()) {
        return result;
    }
    std::string_view in(bytes);
    char magic[sizeof(kMagic)] = {};
    uint8_t version = 0;
    // Content shorter than the 5-byte header also ends here, so a 3-byte file gives
    // eInvalidSignature and not a size error.
    if (!Take(in, magic, sizeof(magic)) || std::memcmp(magic, kMagic, sizeof(kMagic)) != 0 ||
        !Take(in, &version, 1)) {
        return ozu::eInvalidSignature;
    }
    if (version != kFormatVersion) {
        return ozu::eInvalidVersion;
    }
    result = root.Read(in, 0);
    // Bytes left after the root's last child mean that the content does not match the format, so
    // they are an error and not ignored.
    if (OZU_SUCCEEDED(result) && !in.empty()) {
        result = ozu::eInvalidSize;
    }
    return result;
}

// The root of a new tree over io (may be null), loaded from io in the format of
// doc/storage_format.md when encode is null.
result_t CreateTree(ozu::IIO* io, ozu::cstr8_t rootName, TreeEncoder encode, ozu::IStorage** root) {
    if (rootName == nullptr || root == nullptr) {
        return ozu::eInvalidArgument;
    }
    try {
        auto tree = std::make_shared<TreeIo>();
        tree->io = io;
        tree->encode = encode;
        ozu::objptr_t<StorageNode> node;
        result_t result = StorageNode::Create(rootName, tree, node);
        if (OZU_FAILED(result)) {
            return result;
        }
        // A plain pointer, because the node already owns the tree through m_tree and a counted
        // reference back would keep both alive forever. If loading fails, the node's destructor
        // clears it.
        tree->root = node.get();
        // With an encoder the existing content is not read: the tree starts empty and the first
        // successful Flush replaces what the IO held.
        if (io != nullptr && encode == nullptr && OZU_FAILED(result = LoadTree(*io, *node))) {
            return result;
        }
        *root = node.Detach();
        return ozu::sOk;
    } catch (...) {
        return ozu::ManageException();
    }
}

}  // namespace

// The flags have no effect. A null io is accepted and gives a tree in memory only.
result_t StorageFactory::CreateStorage(ozu::IIO* io, uint32_t /*flags*/, ozu::cstr8_t rootName,
                                       ozu::IStorage** root) {
    return CreateTree(io, rootName, nullptr, root);
}

result_t CreateEncodedStorage(ozu::IIO* io, ozu::cstr8_t rootName, TreeEncoder encode, ozu::IStorage** root) {
    // A null encoder has to be refused here, since CreateTree would take it as the built-in format
    // and try to load the IO.
    if (io == nullptr || encode == nullptr) {
        return ozu::eInvalidArgument;
    }
    return CreateTree(io, rootName, encode, root);
}

result_t CreateStorageFactory(ozu::IStorageFactory** out) {
    return ozu::CreateInstanceAs<StorageFactory>(nullptr, out);
}

}  // namespace platform
