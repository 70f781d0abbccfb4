#pragma once

// Storage trees: a node has a name, an ordered list of named values and an ordered list of child nodes,
// both kept in insertion order. Settings and task records are written into trees by the storage
// serializer and read back from them; a tree may live in memory only or over an ozu::IIO.
//
// Name operations (GetName, GetNodeName, GetValueName) share one size protocol: `size` gives the
// buffer's capacity in bytes; when the buffer is null or too small they return 0x80000044 and set
// `size` to the bytes needed including the terminating zero; otherwise they copy the name with its
// zero and set `size` to the name's length.
//
// A node is not synchronized: one thread at a time, or under a lock such as qel::SynchronizedStorage's.

#include <cstdint>

#include "ozu/rtl/object.h"
#include "ozu/streams/io.h"
#include "ozu/variant/variant.h"

namespace ozu {

using cstr8_t = const char*;
using str8_t = char*;

// Converts values between the form a caller uses and the form stored in a node.
class IStoredValueFormatter : public IObject {
public:
    OZU_DECLARE_IID(0x3B9D41E7);

    // The form to store for `value` of the value `name`.
    virtual result_t ToStored(cstr8_t name, const types::variant_t& value, types::variant_t& stored) = 0;
    // The caller's form of the stored value `name`.
    virtual result_t FromStored(cstr8_t name, const types::variant_t& stored, types::variant_t& value) = 0;

protected:
    ~IStoredValueFormatter() = default;
};

class IStorage : public IObject {
public:
    OZU_DECLARE_IID(0xFCBEDE64);

    // Appends a new child (also when one of that name exists) and hands it out with one reference.
    virtual result_t AppendNode(cstr8_t name, IStorage** node) = 0;
    // Removes the first child of that name; 0x8000004C when there is none.
    virtual result_t RemoveNode(cstr8_t name) = 0;
    // The first child of that name; 0x8000004C when there is none.
    virtual result_t GetNode(cstr8_t name, IStorage** node) = 0;
    virtual result_t GetName(str8_t buffer, uint32_t& size) = 0;
    virtual result_t GetNodesCount(uint32_t& count) = 0;
    // 0x8000005E for an index past the last child.
    virtual result_t GetNodeName(uint32_t index, str8_t buffer, uint32_t& size) = 0;
    virtual result_t GetNode(uint32_t index, IStorage** node) = 0;
    virtual result_t GetValuesCount(uint32_t& count) = 0;
    virtual result_t GetValueName(uint32_t index, str8_t buffer, uint32_t& size) = 0;
    // Replaces the value of that name in place, or appends it; through the formatter when one is given.
    virtual result_t SetValue(cstr8_t name, const types::variant_t& value,
                              IStoredValueFormatter* formatter) = 0;
    // 0x8000004C when the node has no value of that name.
    virtual result_t GetValue(cstr8_t name, types::variant_t& value, IStoredValueFormatter* formatter) = 0;
    virtual result_t GetValue(uint32_t index, types::variant_t& value, IStoredValueFormatter* formatter) = 0;
    // Writes the whole tree to its IO; a tree in memory has nothing to write.
    virtual result_t Flush() = 0;

protected:
    ~IStorage() = default;
};

class IStorageFactory : public IObject {
public:
    OZU_DECLARE_IID(0x47EAA67D);

    // The root node, named rootName, of a new tree: an empty one in memory when io is null, else the
    // tree that io holds (an empty one when io has no content), written back to io by Flush.
    virtual result_t CreateStorage(IIO* io, uint32_t flags, cstr8_t rootName, IStorage** root) = 0;

protected:
    ~IStorageFactory() = default;
};

}  // namespace ozu
