#pragma once

// Conversions between the values of the product's enumerations and their names: by enumeration
// (ToString, FromString) and by the name of the settings or event field that holds the value
// (EnumValueToString, EnumValueTextToString, EnumValueFromString). All tables are constant once
// built, so every function here may be called from any thread.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_common/types/enums.h"

namespace qel::types {

// One record of an enumeration's value-name list.
struct EnumValueName {
    std::uint32_t value;
    const char* name;
};

// Names an enumeration's table; `Bool` is the table of the truth values "No" and "Yes".
enum class EnumId : std::uint8_t {
#define QEL_ENUM_BEGIN(Enum) Enum,
#include "qel_common/types/vocabulary.def"
    Bool,
};
inline constexpr std::size_t kEnumCount = static_cast<std::size_t>(EnumId::Bool) + 1;

// Orders names without regard to letter case: each character is upper-cased with the process's
// global locale of the moment and compared as a signed 8-bit value; a prefix orders first.
struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
};

// The two-way name table of one enumeration: its entries by ascending value and an index of the
// same entries by name, letter case ignored. Immutable once built; any thread may read it.
class EnumNameTable {
public:
    struct Entry {
        std::uint32_t value;
        std::string name;
    };

    // Takes the entries in list order; an entry whose name repeats an earlier one is left out.
    EnumNameTable(std::string_view typeName, std::span<const EnumValueName> list);

    // The text form of the type in messages: "DangerLevel::Type", or "bool".
    std::string_view TypeName() const noexcept { return m_typeName; }
    // Every entry, in ascending order of value.
    std::span<const Entry> Entries() const noexcept { return m_entries; }

    // The canonical (first listed) name of `value`; empty when the value has no name.
    std::string_view NameOf(std::uint32_t value) const noexcept;
    // The entry named `name`, letter case ignored, the text taken as it is; nullptr when none.
    const Entry* Find(std::string_view name) const noexcept;
    // The value named `name`; throws std::runtime_error "There is no such '<type>' value: <name>".
    std::uint32_t ValueOf(const std::string& name) const;

private:
    // The first position in m_byName whose name does not order before `name`.
    std::vector<std::uint32_t>::const_iterator FirstNotBefore(std::string_view name) const;

    std::string_view m_typeName;
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_byName;  // positions in m_entries, in CaseInsensitiveLess order
};

// The tables of every enumeration and of the truth values, built together on the first call of
// GetEnumNameTables() and kept until the process exits.
class EnumNameTables {
public:
    EnumNameTables();
    EnumNameTables(const EnumNameTables&) = delete;
    EnumNameTables& operator=(const EnumNameTables&) = delete;

    const EnumNameTable& Get(EnumId id) const noexcept { return m_tables[static_cast<std::size_t>(id)]; }
    std::span<const EnumNameTable, kEnumCount> All() const noexcept { return m_tables; }

private:
    std::array<EnumNameTable, kEnumCount> m_tables;
};

// Builds the tables on the first call (concurrent first callers wait for it); a failed build is
// retried by the next call.
const EnumNameTables& GetEnumNameTables();

// Maps a C++ type to its table: every `<Enum>::Type` and bool.
template <typename T>
struct EnumTraits {};
#define QEL_ENUM_BEGIN(Enum)                        \
    template <>                                     \
    struct EnumTraits<Enum::Type> {                 \
        static constexpr EnumId kId = EnumId::Enum; \
    };
#include "qel_common/types/vocabulary.def"
template <>
struct EnumTraits<bool> {
    static constexpr EnumId kId = EnumId::Bool;
};

template <typename T>
concept NamedEnum = requires {
    EnumTraits<T>::kId;
};

// The canonical name of `value` ("No"/"Yes" for bool); empty when the value has no name.
template <NamedEnum T>
std::string ToString(T value) {
    return std::string(GetEnumNameTables().Get(EnumTraits<T>::kId).NameOf(static_cast<std::uint32_t>(value)));
}

// The value named `text`, letter case ignored; bool is true for every value but 0. Throws
// std::runtime_error "There is no such '<Enum>::Type' value: " followed by `text`.
template <NamedEnum T>
T FromString(const std::string& text) {
    static const EnumNameTable& table = GetEnumNameTables().Get(EnumTraits<T>::kId);
    return static_cast<T>(table.ValueOf(text));
}

// A settings or event field whose values carry an enumeration.
struct EnumField {
    std::string_view field;
    EnumId enumeration;
};

// Constant field tables, sorted by exact field text; ready before any code runs.
class EnumFieldTable {
public:
    constexpr explicit EnumFieldTable(std::span<const EnumField> sorted) : m_entries(sorted) {}
    // The enumeration that `field` carries, the name compared with letter case.
    std::optional<EnumId> Find(std::string_view field) const noexcept;
    std::span<const EnumField> Entries() const noexcept { return m_entries; }

private:
    std::span<const EnumField> m_entries;
};

class FieldNameSet {
public:
    constexpr explicit FieldNameSet(std::span<const std::string_view> sorted) : m_names(sorted) {}
    bool Contains(std::string_view field) const noexcept;
    std::span<const std::string_view> Names() const noexcept { return m_names; }

private:
    std::span<const std::string_view> m_names;
};

// The fields whose values are names of an enumeration.
extern const EnumFieldTable EnumFieldMap;
// The fields whose values must be non-negative integers; none of them is in EnumFieldMap.
extern const FieldNameSet NumericFieldNames;

// The text of a number held by `field`: the value's name for an enumeration field (empty when the
// value has none), otherwise the number in decimal.
std::string EnumValueToString(const std::string& field, std::uint32_t value);

// The display text of a value held as text: when `valueText` reads as an unsigned 32-bit number
// (lexical_cast rules: optional sign, "-" wraps around, no blanks), EnumValueToString of it;
// otherwise `valueText` unchanged.
std::string EnumValueTextToString(const std::string& field, const std::string& valueText);

// The storable text of a value given by a user or a file: the decimal number of the named value
// for an enumeration field, `valueText` itself after checking it for a numeric field, `valueText`
// unchanged for any other field. Throws std::runtime_error
// "Invalid value provided: <valueText> for type <field>" when the value does not fit the field.
std::string EnumValueFromString(const std::string& field, const std::string& valueText);

}  // namespace qel::types
