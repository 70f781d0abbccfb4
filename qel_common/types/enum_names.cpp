/*
 * Translates between numeric values and their names, for enumerations and for the text values of
 * named fields. The lists are expanded from one definition file at compile time, where sorting and
 * assertions establish the order and uniqueness that the later binary searches depend on. A field
 * name first selects an enumeration through a constant table; that enumeration's name table, built
 * at run time on first use, then converts the value. Fields without an enumeration pass through as
 * text, with a numeric check on input for those listed as numeric.
 */
#include "qel_common/types/enum_names.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <utility>

#include <boost/lexical_cast/try_lexical_convert.hpp>

namespace qel::types {
namespace {

// ---- The value-name lists ----------------------------------------------------------------------

// clang-format off
#define QEL_ENUM_BEGIN(Enum) constexpr EnumValueName k##Enum##Names[] = {
#define QEL_ENUM_VALUE(value, Name) {value, #Name},
#define QEL_ENUM_END(Enum) };
// clang-format on
#include "qel_common/types/vocabulary.def"

constexpr EnumValueName kBoolNames[] = {
#define QEL_BOOL_VALUE(value, Name) {value, #Name},
#include "qel_common/types/vocabulary.def"
};

// Both members are views and own nothing; they point at string literals and static arrays, so they
// stay valid for the whole run.
struct EnumDescriptor {
    std::string_view typeName;
    std::span<const EnumValueName> names;
};

// In EnumId order.
constexpr EnumDescriptor kEnums[] = {
#define QEL_ENUM_BEGIN(Enum) {#Enum "::Type", k##Enum##Names},
#include "qel_common/types/vocabulary.def"
    {"bool", kBoolNames},
};
// Checks the count only. The order must match EnumId as well, because tables are built by position
// and fetched by id.
static_assert(std::size(kEnums) == kEnumCount);

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, since the locale-aware comparison used at run time can't be
    // evaluated in a constant expression.
    return std::ranges::equal(a, b, {}, AsciiUpper, AsciiUpper);
}

constexpr bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The conversions rely on these: values ascend, names are plain identifiers and stay distinct when
// letter case is ignored.
constexpr bool IsWellFormed(std::span<const EnumValueName> list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string_view name(list[i].name);
        if (name.empty() || !std::ranges::all_of(name, IsIdentifierChar))
            return false;
        // Equal neighbours pass, so one value may carry several names; NameOf then yields the one
        // listed first, while each name still converts back to the value.
        if (i > 0 && list[i].value < list[i - 1].value)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            if (EqualIgnoringCase(name, list[j].name))
                return false;
        }
    }
    return true;
}
static_assert(std::ranges::all_of(kEnums, [](const EnumDescriptor& e) { return IsWellFormed(e.names); }));

// ---- The field tables ---------------------------------------------------------------------------

template <typename T, std::size_t N, typename Key>
constexpr std::array<T, N> SortedBy(const T (&items)[N], Key key) {
    // Works on a copy because the source list is constexpr and can't be reordered in place.
    std::array<T, N> sorted{};
    std::ranges::copy(items, sorted.begin());
    std::ranges::sort(sorted, {}, key);
    return sorted;
}

template <typename Range, typename Key>
constexpr bool HasDistinctKeys(const Range& sorted, Key key) {
    // Looks at neighbours only, which finds every duplicate just because the range is already
    // sorted by the same key.
    return std::ranges::adjacent_find(sorted, {}, key) == sorted.end();
}

constexpr EnumField kEnumFieldList[] = {
#define QEL_ENUM_FIELD(Enum, field) {field, EnumId::Enum},
#include "qel_common/types/vocabulary.def"
};
constexpr auto kEnumFields = SortedBy(kEnumFieldList, &EnumField::field);
static_assert(HasDistinctKeys(kEnumFields, [](const EnumField& f) { return f.field; }));

constexpr std::string_view kNumericFieldList[] = {
#define QEL_NUMERIC_FIELD(field) field,
#include "qel_common/types/vocabulary.def"
};
constexpr auto kNumericFields = SortedBy(kNumericFieldList, std::identity{});
static_assert(HasDistinctKeys(kNumericFields, std::identity{}));
// Keeps the two field tables disjoint. EnumValueFromString tries the enumerations first, so a
// field in both would never reach its numeric check.
static_assert(std::ranges::none_of(kNumericFields, [](std::string_view name) {
    return std::ranges::binary_search(kEnumFields, name, {}, &EnumField::field);
}));

// ---- Helpers ------------------------------------------------------------------------------------

template <std::size_t... I>
std::array<EnumNameTable, kEnumCount> BuildTables(std::index_sequence<I...>) {
    return {EnumNameTable(kEnums[I].typeName, kEnums[I].names)...};
}

std::optional<std::uint32_t> ReadNumber(const std::string& text) {
    std::uint32_t number = 0;
    // The whole text must convert: empty text, trailing characters and values above 4294967295
    // give nullopt. A leading minus is accepted for unsigned targets and wraps, so "-1" reads as
    // 4294967295.
    if (!boost::conversion::try_lexical_convert(text, number))
        return std::nullopt;
    return number;
}

[[noreturn]] void ThrowInvalidValue(const std::string& field, const std::string& valueText) {
    throw std::runtime_error("Invalid value provided: " + valueText + " for type " + field);
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as signed, so bytes from 0x80 up sort before ASCII. Insertion and lookup must
        // share this order.
        const auto ca = static_cast<signed char>(ctype.toupper(a[i]));
        const auto cb = static_cast<signed char>(ctype.toupper(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    // With an equal common part the shorter text comes first, so "ab" precedes "abc"; equal
    // lengths make neither less, which is how Find recognises a match.
    return a.size() < b.size();
}

EnumNameTable::EnumNameTable(std::string_view typeName, std::span<const EnumValueName> list)
    : m_typeName(typeName) {
    m_entries.reserve(list.size());
    m_byName.reserve(list.size());
    for (const EnumValueName& item : list) {
        const std::string_view name(item.name);
        // Entries keep list order, ascending by value, for NameOf; m_byName holds their positions
        // in name order. For {0, "None"}, {1, "Allow"} it becomes {1, 0}. A name equal to an
        // earlier one apart from case is skipped, so the first stays.
        const auto at = FirstNotBefore(name);
        if (at != m_byName.end() && !CaseInsensitiveLess{}(name, m_entries[*at].name))
            continue;
        m_entries.push_back({item.value, std::string(name)});
        m_byName.insert(at, static_cast<std::uint32_t>(m_entries.size() - 1));
    }
}

std::string_view EnumNameTable::NameOf(std::uint32_t value) const noexcept {
    // Values may have gaps, so the first entry not below the value still has to be compared. An
    // unknown value gives an empty view; otherwise the view refers to text held by the table.
    const auto at = std::ranges::lower_bound(m_entries, value, {}, &Entry::value);
    if (at == m_entries.end() || at->value != value)
        return {};
    return at->name;
}

std::vector<std::uint32_t>::const_iterator EnumNameTable::FirstNotBefore(std::string_view name) const {
    return std::ranges::lower_bound(
        m_byName, name, CaseInsensitiveLess{},
        [this](std::uint32_t position) -> std::string_view { return m_entries[position].name; });
}

const EnumNameTable::Entry* EnumNameTable::Find(std::string_view name) const noexcept {
    const auto at = FirstNotBefore(name);
    // The entry found is not before the name; if the name is not before the entry either, the two
    // are equal apart from case.
    if (at == m_byName.end() || CaseInsensitiveLess{}(name, m_entries[*at].name))
        return nullptr;
    return &m_entries[*at];
}

std::uint32_t EnumNameTable::ValueOf(const std::string& name) const {
    if (const Entry* entry = Find(name))
        return entry->value;
    throw std::runtime_error("There is no such '" + std::string(m_typeName) + "' value: " + name);
}

EnumNameTables::EnumNameTables() : m_tables(BuildTables(std::make_index_sequence<kEnumCount>{})) {}

const EnumNameTables& GetEnumNameTables() {
    // Built on the first call; the language makes concurrent first calls wait for that one
    // construction.
    static const EnumNameTables tables;
    return tables;
}

// Constant initialization makes both tables usable even from initializers of other static objects,
// whatever their order.
constinit const EnumFieldTable EnumFieldMap{kEnumFields};
constinit const FieldNameSet NumericFieldNames{kNumericFields};

std::optional<EnumId> EnumFieldTable::Find(std::string_view field) const noexcept {
    const auto at = std::ranges::lower_bound(m_entries, field, {}, &EnumField::field);
    // Field names match exactly, case included, unlike value names.
    if (at == m_entries.end() || at->field != field)
        return std::nullopt;
    return at->enumeration;
}

bool FieldNameSet::Contains(std::string_view field) const noexcept {
    return std::ranges::binary_search(m_names, field);
}

std::string EnumValueToString(const std::string& field, std::uint32_t value) {
    if (const auto enumeration = EnumFieldMap.Find(field)) {
        // A value the enumeration doesn't list becomes an empty string here, not its digits.
        return std::string(GetEnumNameTables().Get(*enumeration).NameOf(value));
    }
    return std::to_string(value);
}

std::string EnumValueTextToString(const std::string& field, const std::string& valueText) {
    const auto number = ReadNumber(valueText);
    // Text that isn't a number is returned unchanged, so a value already given as a name survives.
    return number ? EnumValueToString(field, *number) : valueText;
}

std::string EnumValueFromString(const std::string& field, const std::string& valueText) {
    if (const auto enumeration = EnumFieldMap.Find(field)) {
        // The text is looked up purely as a name, in any letter case; digits are not taken as the
        // value itself.
        const EnumNameTable::Entry* entry = GetEnumNameTables().Get(*enumeration).Find(valueText);
        if (!entry)
            ThrowInvalidValue(field, valueText);
        return std::to_string(entry->value);
    }
    // The minus test is needed because ReadNumber wraps negative text instead of refusing it.
    // Accepted text is returned as written, so "007" stays "007", and fields in neither table
    // aren't checked.
    if (NumericFieldNames.Contains(field) && (!ReadNumber(valueText) || valueText.starts_with('-'))) {
        ThrowInvalidValue(field, valueText);
    }
    return valueText;
}

}  // namespace qel::types
