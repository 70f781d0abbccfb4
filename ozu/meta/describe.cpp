/*
 * Writes type descriptions as bytes that refer to other descriptions by table index. Parts keep
 * bytes of their own but share one table, so indices stay valid when a part is joined to the
 * whole; Finish then ends the table and fixes the addresses.
 */
#include "ozu/meta/describe.h"

#include <cstring>
#include <stdexcept>

#include "ozu/meta/encoding.h"

namespace ozu::meta::detail {

void DescriptionWriter::Number(uint64_t value) {
    if (value > UINT32_MAX) {
        throw std::length_error("serialization description: number above 32 bits");
    }
    ozu::detail::AppendVarUInt32(m_bytes, static_cast<uint32_t>(value));
}

void DescriptionWriter::Block(const DescriptionWriter& part) {
    ozu::detail::AppendBlock(m_bytes, part.m_bytes);
}

void DescriptionWriter::Description(uint8_t flags, uint64_t size, const DescriptionWriter& program) {
    DescriptionWriter body = Part();
    body.Byte(flags);
    body.Number(size);
    body.m_bytes.insert(body.m_bytes.end(), program.m_bytes.begin(), program.m_bytes.end());
    Block(body);
}

void DescriptionWriter::Name(const char* name) {
    const size_t length = std::strlen(name);
    if (length > UINT8_MAX) {
        throw std::length_error("serialization description: field name above 255 bytes");
    }
    // One length byte and no closing zero: "code" is stored as 4 and its four characters.
    Byte(static_cast<uint8_t>(length));
    m_bytes.insert(m_bytes.end(), name, name + length);
}

uint8_t DescriptionWriter::TableIndex(const SerObjDescriptorRef& ref) {
    for (size_t i = 0; i < m_table->size(); ++i) {
        if ((*m_table)[i] == &ref) {
            return static_cast<uint8_t>(i);
        }
    }
    // Checked before adding: with 255 entries the new index is 255 and still fits a byte, with 256
    // it would wrap to 0.
    if (m_table->size() > UINT8_MAX) {
        throw std::length_error("serialization description: more than 256 sub-descriptions");
    }
    m_table->push_back(&ref);
    return static_cast<uint8_t>(m_table->size() - 1);
}

BuiltDescription* Finish(std::vector<const SerObjDescriptorRef*> table, uint8_t flags, uint64_t size,
                         const DescriptionWriter& program, const void* helperTable) {
    auto* built = new BuiltDescription;
    built->table = std::move(table);
    built->table.push_back(nullptr);
    DescriptionWriter whole(built->table);
    whole.Description(flags, size, program);
    built->bytes = whole.Bytes();
    // The reference keeps raw pointers into the vectors of `built`, so they must not change after
    // this.
    built->ref =
        SerObjDescriptorRef{built->bytes.data(), helperTable != nullptr ? helperTable : built->table.data()};
    return built;
}

}  // namespace ozu::meta::detail
