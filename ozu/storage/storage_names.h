#pragma once

// Reading the names of storage nodes and values with the size protocol of ozu::IStorage (storage.h):
// asked once without a buffer for the size, then into a buffer of that size. Any thread that may use
// the node.

#include <cstdint>
#include <string>

#include "ozu/storage/storage.h"

namespace ozu {

// The name that call(buffer, size) gives (GetName, GetNodeName or GetValueName of one node or entry)
// into name; the result of the last call, with name empty on failure.
template <class Call>
result_t ReadStorageName(std::string& name, Call&& call) {
    uint32_t size = 0;
    result_t result = call(nullptr, size);
    if (OZU_FAILED(result) && result != eBufferTooSmall) {
        name.clear();
        return result;
    }
    name.assign(size == 0 ? 0 : size - 1, '\0');
    result = call(name.data(), size);
    name.resize(OZU_SUCCEEDED(result) ? size : 0);
    return result;
}

inline result_t ReadValueName(IStorage& node, uint32_t index, std::string& name) {
    return ReadStorageName(
        name, [&](str8_t buffer, uint32_t& size) { return node.GetValueName(index, buffer, size); });
}

inline result_t ReadNodeName(IStorage& node, uint32_t index, std::string& name) {
    return ReadStorageName(
        name, [&](str8_t buffer, uint32_t& size) { return node.GetNodeName(index, buffer, size); });
}

}  // namespace ozu
