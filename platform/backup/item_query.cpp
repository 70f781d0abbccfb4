/*
 * Checks a client's query filter once and then tests backup items against it one at a time.
 * ItemQuery::Make turns each record into a Condition with its column, operator and value already
 * parsed, and has qel::ConditionExpression build the list of parentheses, connectors and condition
 * indexes that joins them. ItemQuery::Takes walks that list by recursive descent for one item,
 * looking up each condition by its index. Bad input is refused in Make, so Takes has no error to
 * report and relies on what Make let through.
 */
#include "platform/backup/item_query.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "ozu/text/convert.h"
#include "ozu/variant/variant.h"
#include "qel_common/types/enum_names.h"

namespace platform::backup {
namespace {

using ozu::types::VariantType;
using Wide = __int128;

// A new column needs more than a value here: a name in kFields, a case in NumberFieldOf (otherwise
// it compares as 0) or, for a text, an entry in IsText and TextFieldOf. If its values have names,
// NumberOf needs a case too.
enum class Field {
    ObjectId,
    FileName,
    DangerLevel,
    DetectType,
    DetectName,
    CompoundObject,
    AddTime,
    FileSize
};
enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Like, Contains };

struct Named {
    std::u16string_view name;
    int value;
};

constexpr Named kFields[] = {
    {u"ObjectId", static_cast<int>(Field::ObjectId)},
    {u"FileName", static_cast<int>(Field::FileName)},
    {u"DangerLevel", static_cast<int>(Field::DangerLevel)},
    {u"DetectType", static_cast<int>(Field::DetectType)},
    {u"DetectName", static_cast<int>(Field::DetectName)},
    {u"CompoundObject", static_cast<int>(Field::CompoundObject)},
    {u"AddTime", static_cast<int>(Field::AddTime)},
    {u"FileSize", static_cast<int>(Field::FileSize)},
};

constexpr Named kOperators[] = {
    {u"==", static_cast<int>(Op::Equal)},  {u"!=", static_cast<int>(Op::NotEqual)},
    {u"<", static_cast<int>(Op::Less)},    {u"<=", static_cast<int>(Op::LessOrEqual)},
    {u">", static_cast<int>(Op::Greater)}, {u">=", static_cast<int>(Op::GreaterOrEqual)},
    {u"like", static_cast<int>(Op::Like)}, {u"contains", static_cast<int>(Op::Contains)},
};

char16_t Lower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// The four-iterator std::equal compares the lengths as well, so "File" does not find "FileName".
// Letter case is ignored for ASCII only, and spaces around the text are not trimmed.
template <std::size_t N>
std::optional<int> Find(const Named (&table)[N], std::u16string_view text) {
    for (const Named& entry : table) {
        if (std::equal(text.begin(), text.end(), entry.name.begin(), entry.name.end(),
                       [](char16_t a, char16_t b) { return Lower(a) == Lower(b); })) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Make uses this to choose which member of a Condition it fills and Holds to choose which one it
// reads, so both must go by the same answer.
bool IsText(Field field) {
    return field == Field::FileName || field == Field::DetectName;
}

// Gives strings of either width as UTF-8, the form in which items are compared; a value of another
// type gives nullopt and is not turned into digits.
std::optional<std::string> TextOf(const ozu::types::variant_t& value) {
    if (const auto* text = value.GetIf<VariantType::String8>()) {
        return std::string(text->view());
    }
    if (const auto* text = value.GetIf<VariantType::String16>()) {
        return ozu::text::Utf16ToUtf8<std::string>(*text);
    }
    return std::nullopt;
}

// Takes the whole text or nothing: "-5" gives -5, while "", "-", "+5", "--5", "5 " and
// "18446744073709551616" (one past the 64-bit range) give nullopt. The sign is taken off first
// because from_chars into an unsigned type accepts none.
std::optional<Wide> Decimal(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return negative ? -Wide(value) : Wide(value);
}

// Widens every integer type to 128 bits, so that a signed -1 and the largest unsigned 64-bit value
// stay different and in order. A string is read as a decimal number first, then as a name of the
// column's enumeration.
std::optional<Wide> NumberOf(Field field, const ozu::types::variant_t& value) {
    switch (value.Type()) {
        case VariantType::Bool:
            return Wide(value.Get<VariantType::Bool>() ? 1 : 0);
        case VariantType::Int8:
            return Wide(value.Get<VariantType::Int8>());
        case VariantType::Int16:
            return Wide(value.Get<VariantType::Int16>());
        case VariantType::Int32:
            return Wide(value.Get<VariantType::Int32>());
        case VariantType::Int64:
            return Wide(value.Get<VariantType::Int64>());
        case VariantType::UInt8:
            return Wide(value.Get<VariantType::UInt8>());
        case VariantType::UInt16:
            return Wide(value.Get<VariantType::UInt16>());
        case VariantType::UInt32:
            return Wide(value.Get<VariantType::UInt32>());
        case VariantType::UInt64:
            return Wide(value.Get<VariantType::UInt64>());
        case VariantType::DateTime:
            return Wide(value.Get<VariantType::DateTime>());
        default:
            break;
    }
    const auto text = TextOf(value);
    if (!text) {
        return std::nullopt;
    }
    if (const auto number = Decimal(*text)) {
        return number;
    }
    const auto named = [&](qel::types::EnumId id) -> std::optional<Wide> {
        const auto* entry = qel::types::GetEnumNameTables().Get(id).Find(*text);
        return entry != nullptr ? std::optional<Wide>(entry->value) : std::nullopt;
    };
    // Only these columns have named values; for the others a text that is no number, such as "abc"
    // for FileSize, gives nullopt and Make refuses the query.
    switch (field) {
        case Field::DangerLevel:
            return named(qel::types::EnumId::DangerLevel);
        case Field::DetectType:
            return named(qel::types::EnumId::DetectType);
        case Field::CompoundObject:
            return named(qel::types::EnumId::Bool);
        default:
            return std::nullopt;
    }
}

// SQL's LIKE: "%" any run, "_" any one byte, ASCII letters in any case.
bool Like(std::string_view text, std::string_view pattern) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // starP and starT remember the last "%" and where its run ends in the text. Going back to the
    // last one is enough, since an earlier "%" taking more could not match anything that the last
    // one cannot.
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '_' || lower(pattern[p]) == lower(text[t]))) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starT = t;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the last "%" takes one more byte and the rest of the pattern is tried
            // again. For "abcb" and "%b", the run grows to "a", "b" matches but the pattern ends
            // too early, then the run grows to "ab" and "abc", and the final "b" matches.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be "%", each standing for an
    // empty run: "ab" matches "ab%%" but not "ab_".
    while (p < pattern.size() && pattern[p] == '%') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

// Only one of number and text is filled, by the rule in Make; Holds must choose by the same rule.
struct ItemQuery::Condition {
    Field field;
    Op op;
    Wide number = 0;   // the value of a comparison on a number
    std::string text;  // the value of a comparison on a text, and of like and contains
};

namespace {

// The text columns fall to the default; callers handle these before they come here.
Wide NumberFieldOf(Field field, const qel::BackupItem& item) {
    switch (field) {
        case Field::ObjectId:
            return item.objectId;
        case Field::DangerLevel:
            return item.dangerLevel;
        case Field::DetectType:
            return item.detectType;
        case Field::CompoundObject:
            return item.compoundObject ? 1 : 0;
        case Field::AddTime:
            return item.addTime;
        case Field::FileSize:
            return item.fileSize;
        default:
            return 0;
    }
}

// Writes number columns as decimal digits so that like and contains work on them too: a FileSize
// of 1024 is like "10%". Enumerated columns give their number, not their name.
std::string TextFieldOf(Field field, const qel::BackupItem& item) {
    if (field == Field::FileName) {
        return ozu::text::Utf16ToUtf8<std::string>(item.fileName);
    }
    if (field == Field::DetectName) {
        return std::string(item.detectName.view());
    }
    // std::to_string has no overload for __int128, so the sign is split off and the magnitude
    // passes through 64 bits.
    const Wide number = NumberFieldOf(field, item);
    return number < 0 ? "-" + std::to_string(static_cast<std::uint64_t>(-number))
                      : std::to_string(static_cast<std::uint64_t>(number));
}

// Texts compare byte by byte, so letter case counts here, unlike in Like. Holds takes out Like and
// Contains beforehand.
template <class T>
bool Compare(Op op, const T& a, const T& b) {
    switch (op) {
        case Op::Equal:
            return a == b;
        case Op::NotEqual:
            return a != b;
        case Op::Less:
            return a < b;
        case Op::LessOrEqual:
            return a <= b;
        case Op::Greater:
            return a > b;
        case Op::GreaterOrEqual:
            return a >= b;
        default:
            return false;
    }
}

bool Holds(const ItemQuery::Condition& condition, const qel::BackupItem& item) {
    // Tested before the kind of column, because these two operators keep their value in text even
    // for a number column. Contains minds letter case, Like does not.
    if (condition.op == Op::Like || condition.op == Op::Contains) {
        const std::string text = TextFieldOf(condition.field, item);
        return condition.op == Op::Like ? Like(text, condition.text)
                                        : text.find(condition.text) != std::string::npos;
    }
    if (IsText(condition.field)) {
        return Compare(condition.op, TextFieldOf(condition.field, item), condition.text);
    }
    return Compare(condition.op, NumberFieldOf(condition.field, item), condition.number);
}

// expression: term { OR term }; term: factor { AND factor }; factor: "(" expression ")" | condition.
class Evaluation {
public:
    // Keeps references only, so the arguments must outlive it. An object serves one evaluation, as
    // m_at only moves forward.
    Evaluation(const std::vector<qel::ExpressionToken>& tokens,
               const std::vector<ItemQuery::Condition>& conditions, const qel::BackupItem& item)
        : m_tokens(tokens), m_conditions(conditions), m_item(item) {}

    bool Expression() {
        bool value = Term();
        while (Next(qel::Connector::Or)) {
            // Term is called first on purpose: with "value || Term()" a true value would skip the
            // call, and m_at would stay on the unread term's tokens.
            value = Term() || value;
        }
        return value;
    }

private:
    // Binds tighter than Expression, so a OR b AND c reads as a OR (b AND c).
    bool Term() {
        bool value = Factor();
        while (Next(qel::Connector::And)) {
            // Factor comes first for the same reason: its tokens must be consumed even when value
            // is already false.
            value = Factor() && value;
        }
        return value;
    }

    // Needs m_at to stand on an opening parenthesis or a condition, which holds while the token
    // list is well formed. It recurses once for each level of parentheses.
    bool Factor() {
        const qel::ExpressionToken& token = m_tokens[m_at++];
        if (token.kind == qel::ExpressionToken::Open) {
            const bool value = Expression();
            ++m_at;  // its closing parenthesis
            return value;
        }
        return Holds(m_conditions[token.index], m_item);
    }

    // Moves on only when the connector matches. An OR that ends a term is thus left for
    // Expression, and a closing parenthesis for Factor.
    bool Next(qel::Connector connector) {
        if (m_at < m_tokens.size() && m_tokens[m_at].kind == qel::ExpressionToken::Join &&
            m_tokens[m_at].connector == connector) {
            ++m_at;
            return true;
        }
        return false;
    }

    const std::vector<qel::ExpressionToken>& m_tokens;
    const std::vector<ItemQuery::Condition>& m_conditions;
    const qel::BackupItem& m_item;
    std::size_t m_at = 0;
};

}  // namespace

// Writes to query only after every record has passed, so a refused filter leaves it as it was.
result_t ItemQuery::Make(ozu::ITracer* tracer, const qel::QueryFilter& filter, ItemQuery& query) {
    const auto refuse = [&](const char* what, const ozu::types::string16_t& text) {
        OZU_TRACE(tracer, ozu::eTraceError, "Invalid " << what << " in the backup query: '" << text << "'");
        return ozu::eInvalidArgument;
    };
    if (filter.conditions.size() > qel::kMaxQueryConditions) {
        OZU_TRACE(tracer, ozu::eTraceError,
                  "The backup query has " << filter.conditions.size() << " conditions; at most "
                                          << qel::kMaxQueryConditions << " are taken");
        return ozu::eInvalidArgument;
    }
    auto conditions = std::make_shared<std::vector<Condition>>();
    for (std::size_t i = 0; i < filter.conditions.size(); ++i) {
        const qel::QueryRecord& record = filter.conditions[i];
        const auto field = Find(kFields, record.column.view());
        if (!field) {
            return refuse("column", record.column);
        }
        const auto op = Find(kOperators, record.op.view());
        if (!op) {
            return refuse("operator", record.op);
        }
        // A connector joins a record to the one before it, so the first record's is not looked at.
        if (i > 0 && !qel::ConnectorOf(record)) {
            return refuse("connector", record.logicOp);
        }
        if (record.level > qel::kMaxQueryLevel) {
            return refuse("nesting level of the column", record.column);
        }
        Condition condition;
        condition.field = static_cast<Field>(*field);
        condition.op = static_cast<Op>(*op);
        // The operator can make a number column textual: FileSize like "10%" keeps the text, while
        // FileSize > "10" is parsed to 10. With like or contains, an integer value is refused,
        // since TextOf takes strings only.
        const bool textual =
            IsText(condition.field) || condition.op == Op::Like || condition.op == Op::Contains;
        if (textual) {
            const auto text = TextOf(record.value);
            if (!text) {
                return refuse("value of the column", record.column);
            }
            condition.text = *text;
        } else {
            const auto number = NumberOf(condition.field, record.value);
            if (!number) {
                return refuse("value of the column", record.column);
            }
            condition.number = *number;
        }
        // One condition is added for each record, in the same order, so that a token's index finds
        // the condition of its record.
        conditions->push_back(std::move(condition));
    }
    query.m_expression = qel::ConditionExpression({filter.conditions.begin(), filter.conditions.end()});
    query.m_conditions = std::move(conditions);
    return ozu::sOk;
}

bool ItemQuery::Takes(const qel::BackupItem& item) const {
    // A query without conditions takes every item; returning here also keeps Factor from reading
    // an empty token list.
    if (!m_conditions || m_conditions->empty()) {
        return true;
    }
    // Each call has its own Evaluation, so the reading position is not shared between calls.
    return Evaluation(m_expression, *m_conditions, item).Expression();
}

}  // namespace platform::backup
