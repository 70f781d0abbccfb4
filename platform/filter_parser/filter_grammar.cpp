#include "platform/filter_parser/filter_grammar.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <new>
#include <utility>
#include <vector>

#include "ozu/exceptions/exceptions.h"
#include "ozu/system/datetime/posix/datetime.h"
#include "ozu/variant/variant.h"

namespace platform::filter {

namespace {

using ozu::types::variant_t;
using ozu::types::VariantType;

// The part of the text that a refusal names, from begin to end.
struct Refusal {
    std::size_t begin;
    std::size_t end;
};

// A condition, or a group of two or more members joined by one connector; a member group's connector
// differs from its group's, since a group of the same connector is merged into its parent.
struct Node {
    qel::QueryRecord condition;  // of a condition
    bool isOr = false;           // of a group
    std::vector<Node> members;   // empty for a condition
    std::size_t begin = 0;       // the text of the node
    std::size_t end = 0;

    bool IsGroup() const noexcept { return !members.empty(); }
};

bool IsBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSymbol(char c) noexcept {
    return c == '=' || c == '!' || c == '<' || c == '>';
}

bool IsQuote(char c) noexcept {
    return c == '\'' || c == '"';
}

bool IsParenthesis(char c) noexcept {
    return c == '(' || c == ')';
}

// A field name, operator word or connector is a run of these.
bool IsWordCharacter(char c) noexcept {
    return !IsBlank(c) && !IsParenthesis(c) && !IsQuote(c) && !IsSymbol(c);
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) noexcept {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

bool IsDigits(std::string_view text) noexcept {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <class T>
std::optional<T> ReadDecimal(std::string_view digits) {
    T value{};
    const char* const end = digits.data() + digits.size();
    const auto read = std::from_chars(digits.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end) {
        return std::nullopt;
    }
    return value;
}

// An unsigned 64-bit integer for digits, a signed one for "-" and digits; nothing beyond their ranges.
std::optional<variant_t> WholeNumber(std::string_view text) {
    if (IsDigits(text)) {
        if (const auto value = ReadDecimal<std::uint64_t>(text)) {
            return variant_t::Make<VariantType::UInt64>(*value);
        }
    } else if (text.starts_with('-') && IsDigits(text.substr(1))) {
        if (const auto value = ReadDecimal<std::int64_t>(text)) {
            return variant_t::Make<VariantType::Int64>(*value);
        }
    }
    return std::nullopt;
}

// The time of a local wall-clock reading "YYYY-MM-DD hh:mm:ss" that the calendar and the time zone
// hold: no day past its month's end, no hour that a change of clocks skips, no year before 1601.
std::optional<variant_t> LocalTime(std::string_view text) {
    static constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kForm.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) {
            return std::nullopt;
        }
    }
    const auto number = [&](std::size_t at, std::size_t size) {
        return *ReadDecimal<int>(text.substr(at, size));
    };
    tm fields{};
    fields.tm_year = number(0, 4) - 1900;
    fields.tm_mon = number(5, 2) - 1;
    fields.tm_mday = number(8, 2);
    fields.tm_hour = number(11, 2);
    fields.tm_min = number(14, 2);
    fields.tm_sec = number(17, 2);
    if (fields.tm_year < 1601 - 1900 || fields.tm_mon > 11 || fields.tm_mday < 1 || fields.tm_hour > 23 ||
        fields.tm_min > 59 || fields.tm_sec > 59) {
        return std::nullopt;
    }
    try {
        const ozu::datetime_t time =
            ozu::datetime::FromLocalBrokenDownTime(fields) * ozu::datetime::kTicksPerSecond +
            ozu::datetime::kPosixEpochTicks;
        tm back{};
        ozu::datetime::ToLocalBrokenDownTime(time, &back);
        if (back.tm_year != fields.tm_year || back.tm_mon != fields.tm_mon ||
            back.tm_mday != fields.tm_mday || back.tm_hour != fields.tm_hour ||
            back.tm_min != fields.tm_min || back.tm_sec != fields.tm_sec) {
            return std::nullopt;
        }
        return variant_t::Make<VariantType::DateTime>(time);
    } catch (const ozu::ResultCodeException&) {
        return std::nullopt;  // a time the calendar functions cannot represent
    }
}

variant_t Text(std::string_view text) {
    return variant_t::Make<VariantType::String8>(text.data(), text.size());
}

std::optional<variant_t> EnumValue(qel::types::EnumId enumeration, std::string_view text) {
    if (IsDigits(text)) {
        if (const auto value = ReadDecimal<std::uint32_t>(text)) {
            return variant_t::Make<VariantType::UInt32>(*value);
        }
        return std::nullopt;
    }
    const auto* entry = qel::types::GetEnumNameTables().Get(enumeration).Find(text);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return variant_t::Make<VariantType::UInt32>(entry->value);
}

std::optional<variant_t> Truth(std::string_view text) {
    if (text == "1" || text == "0") {
        return variant_t::Make<VariantType::Bool>(text == "1");
    }
    const auto* entry = qel::types::GetEnumNameTables().Get(qel::types::EnumId::Bool).Find(text);
    if (entry == nullptr) {
        return std::nullopt;
    }
    return variant_t::Make<VariantType::Bool>(entry->value != 0);
}

std::optional<variant_t> ValueOf(const Field& field, std::string_view text) {
    switch (field.kind) {
        case ValueKind::Number:
            return WholeNumber(text).value_or(Text(text));
        case ValueKind::NumberOrTime:
            if (auto time = LocalTime(text)) {
                return time;
            }
            return WholeNumber(text).value_or(Text(text));
        case ValueKind::Text:
            return Text(text);
        case ValueKind::Unsigned:
            if (IsDigits(text)) {
                if (const auto value = ReadDecimal<std::uint64_t>(text)) {
                    return variant_t::Make<VariantType::UInt64>(*value);
                }
            }
            return std::nullopt;
        case ValueKind::EnumValue:
            return EnumValue(field.enumeration, text);
        case ValueKind::Truth:
            return Truth(text);
        case ValueKind::Time:
            return LocalTime(text);
    }
    return std::nullopt;
}

// Whether a field of the kind compares by pattern ("like") and by pieces ("contains") too.
bool TakesPatterns(ValueKind kind) noexcept {
    return kind == ValueKind::Number || kind == ValueKind::NumberOrTime || kind == ValueKind::Text;
}

std::optional<Field> FindField(const FieldTable& table, std::string_view name) {
    const auto listed = std::find_if(table.fields.begin(), table.fields.end(),
                                     [&](const Field& field) { return field.name == name; });
    if (listed != table.fields.end()) {
        return *listed;
    }
    if (table.moreFields) {
        const auto* entry = qel::types::GetEnumNameTables().Get(*table.moreFields).Find(name);
        if (entry != nullptr && entry->name == name) {
            return Field{name, table.moreFieldsKind};
        }
    }
    return std::nullopt;
}

// The comparisons, then the words, as the conditions carry them.
constexpr std::string_view kComparisons[] = {"==", "!=", "<", "<=", ">", ">="};
constexpr std::string_view kPatternOperators[] = {"like", "contains"};

ozu::types::string16_t Utf16(std::string_view ascii) {
    ozu::types::string16_t text;
    for (const char c : ascii) {
        text += static_cast<char16_t>(c);
    }
    return text;
}

// Reads a text into a tree of conditions and groups, left to right, by recursive descent; a refusal
// is thrown as Refusal.
class TextReader {
public:
    TextReader(const FieldTable& table, std::string_view text) : m_table(table), m_text(text) {}

    // The whole text; nothing for a text of blanks.
    std::optional<Node> Read() {
        SkipBlanks();
        if (AtEnd()) {
            return std::nullopt;
        }
        Node node = Disjunction(0, {m_position, m_text.size()});
        SkipBlanks();
        if (!AtEnd()) {
            throw TokenAt(m_position);
        }
        return node;
    }

private:
    struct Connector {
        bool isOr;
        Refusal span;
    };

    // A chain of conjunctions joined by OR. `owner` is the part to name when nothing follows.
    Node Disjunction(int depth, Refusal owner) {
        std::vector<Node> members;
        members.push_back(Conjunction(depth, owner));
        while (const auto connector = NextConnector()) {
            if (!connector->isOr) {
                break;  // a conjunction ended on a word that is no connector
            }
            m_position = connector->span.end;
            members.push_back(Conjunction(depth, connector->span));
        }
        return Join(std::move(members), true);
    }

    // A chain of primaries joined by AND.
    Node Conjunction(int depth, Refusal owner) {
        std::vector<Node> members;
        members.push_back(Primary(depth, owner));
        while (const auto connector = NextConnector()) {
            if (connector->isOr) {
                break;
            }
            m_position = connector->span.end;
            members.push_back(Primary(depth, connector->span));
        }
        return Join(std::move(members), false);
    }

    // One member, or a group of the members with a group of the same connector merged into it.
    static Node Join(std::vector<Node> members, bool isOr) {
        if (members.size() == 1) {
            return std::move(members.front());
        }
        Node group;
        group.isOr = isOr;
        group.begin = members.front().begin;
        group.end = members.back().end;
        for (Node& member : members) {
            if (member.IsGroup() && member.isOr == isOr) {
                std::move(member.members.begin(), member.members.end(), std::back_inserter(group.members));
            } else {
                group.members.push_back(std::move(member));
            }
        }
        return group;
    }

    // The connector that follows, when what follows is a word; a word that is no connector refuses the
    // text. Nothing at the end of the text or before ")".
    std::optional<Connector> NextConnector() {
        SkipBlanks();
        if (AtEnd() || m_text[m_position] == ')') {
            return std::nullopt;
        }
        const std::size_t end = WordEnd(m_position);
        const std::string_view word = m_text.substr(m_position, end - m_position);
        if (EqualsIgnoringCase(word, "and")) {
            return Connector{false, {m_position, end}};
        }
        if (EqualsIgnoringCase(word, "or")) {
            return Connector{true, {m_position, end}};
        }
        throw TokenAt(m_position);
    }

    Node Primary(int depth, Refusal owner) {
        SkipBlanks();
        if (AtEnd()) {
            throw owner;
        }
        if (m_text[m_position] != '(') {
            return Condition();
        }
        const std::size_t open = m_position;
        if (depth == static_cast<int>(kMaxLevel)) {
            throw Refusal{open, GroupEnd(open)};
        }
        ++m_position;
        Node node = Disjunction(depth + 1, {open, m_text.size()});
        SkipBlanks();
        if (AtEnd()) {
            throw Refusal{open, m_text.size()};
        }
        if (m_text[m_position] != ')') {
            throw TokenAt(m_position);
        }
        ++m_position;
        node.begin = open;
        node.end = m_position;
        return node;
    }

    Node Condition() {
        Node node;
        node.begin = m_position;
        const std::size_t fieldEnd = WordEnd(m_position);
        if (fieldEnd == m_position) {
            throw TokenAt(m_position);
        }
        const std::string_view name = m_text.substr(m_position, fieldEnd - m_position);
        const std::optional<Field> field = FindField(m_table, name);
        if (!field) {
            throw Refusal{m_position, fieldEnd};
        }
        m_position = fieldEnd;
        const std::string_view op = Operator(*field, {node.begin, fieldEnd});
        const std::size_t opEnd = m_position;
        SkipBlanks();
        if (AtEnd() || m_text[m_position] == ')') {
            throw Refusal{node.begin, opEnd};
        }
        const std::size_t valueBegin = m_position;
        const std::string value = Value();
        std::optional<variant_t> typed = ValueOf(*field, value);
        if (!typed) {
            throw Refusal{valueBegin, m_position};
        }
        node.end = m_position;
        if (++m_conditions > kMaxConditions) {
            throw Refusal{node.begin, node.end};
        }
        node.condition.column = Utf16(field->name);
        node.condition.op = Utf16(op);
        node.condition.value = std::move(*typed);
        return node;
    }

    // The operator after a field: a comparison, or a pattern operator in any letter case where the
    // field takes patterns. `condition` is the part to name when nothing follows.
    std::string_view Operator(const Field& field, Refusal condition) {
        SkipBlanks();
        if (AtEnd()) {
            throw condition;
        }
        const std::size_t begin = m_position;
        std::size_t end = begin;
        if (IsSymbol(m_text[begin])) {
            while (end < m_text.size() && IsSymbol(m_text[end])) {
                ++end;
            }
            const std::string_view symbols = m_text.substr(begin, end - begin);
            const auto* known = std::find(std::begin(kComparisons), std::end(kComparisons), symbols);
            if (known == std::end(kComparisons)) {
                throw Refusal{begin, end};
            }
            m_position = end;
            return *known;
        }
        end = WordEnd(begin);
        if (end == begin) {
            throw TokenAt(begin);
        }
        const std::string_view word = m_text.substr(begin, end - begin);
        for (const std::string_view known : kPatternOperators) {
            if (EqualsIgnoringCase(word, known) && TakesPatterns(field.kind)) {
                m_position = end;
                return known;
            }
        }
        throw Refusal{begin, end};
    }

    // A quoted value, a quote written twice standing for one, or a run of characters up to a blank or
    // a parenthesis.
    std::string Value() {
        const char quote = m_text[m_position];
        if (!IsQuote(quote)) {
            const std::size_t begin = m_position;
            while (m_position < m_text.size() && !IsBlank(m_text[m_position]) &&
                   !IsParenthesis(m_text[m_position])) {
                ++m_position;
            }
            return std::string(m_text.substr(begin, m_position - begin));
        }
        const std::size_t open = m_position++;
        std::string value;
        while (true) {
            const std::size_t close = m_text.find(quote, m_position);
            if (close == std::string_view::npos) {
                throw Refusal{open, m_text.size()};
            }
            value.append(m_text.substr(m_position, close - m_position));
            m_position = close + 1;
            if (m_position == m_text.size() || m_text[m_position] != quote) {
                return value;
            }
            value.push_back(quote);
            ++m_position;
        }
    }

    // The end of the group that opens at `open`: after its closing parenthesis, or the end of the text.
    std::size_t GroupEnd(std::size_t open) const noexcept {
        std::size_t depth = 0;
        for (std::size_t i = open; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (IsQuote(c)) {
                const std::size_t close = m_text.find(c, i + 1);
                if (close == std::string_view::npos) {
                    break;
                }
                i = close;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return i + 1;
            }
        }
        return m_text.size();
    }

    // The token that begins at `begin`, as the part a refusal names.
    Refusal TokenAt(std::size_t begin) const {
        std::size_t end = begin;
        const char c = m_text[begin];
        if (IsParenthesis(c)) {
            end = begin + 1;
        } else if (IsSymbol(c)) {
            while (end < m_text.size() && IsSymbol(m_text[end])) {
                ++end;
            }
        } else if (IsQuote(c)) {
            const std::size_t close = m_text.find(c, begin + 1);
            end = close == std::string_view::npos ? m_text.size() : close + 1;
        } else {
            end = WordEnd(begin);
        }
        return {begin, end};
    }

    std::size_t WordEnd(std::size_t from) const noexcept {
        while (from < m_text.size() && IsWordCharacter(m_text[from])) {
            ++from;
        }
        return from;
    }

    void SkipBlanks() noexcept {
        while (m_position < m_text.size() && IsBlank(m_text[m_position])) {
            ++m_position;
        }
    }

    bool AtEnd() const noexcept { return m_position == m_text.size(); }

    const FieldTable& m_table;
    std::string_view m_text;
    std::size_t m_position = 0;
    std::size_t m_conditions = 0;
};

// Lays the tree out as the conditions of a filter. A store reads them level by level: a condition
// deeper than the one before it opens groups, joined to what precedes by its connector; a shallower
// one closes them; and within a level a change of connector closes the group so far and opens the
// next. Two groups side by side are therefore told apart only when the second begins with a condition
// of its own level. Members keep the order of the text where that holds; where it does not, a group's
// conditions go first, each followed by at most one group made of groups alone, and its other groups
// after them (AND and OR do not depend on the order of their members).
class ConditionWriter {
public:
    explicit ConditionWriter(ozu::types::vector_t<qel::QueryRecord>& out) : m_out(out) {}

    void Write(Node& root) { Write(root, 0, u"AND", false); }

private:
    // `incoming` joins the node to what precedes it; `leading` asks that a group begin with a condition
    // of its own.
    void Write(Node& node, std::uint64_t level, const char16_t* incoming, bool leading) {
        if (!node.IsGroup()) {
            node.condition.level = level;
            node.condition.logicOp = incoming;
            m_out.push_back(std::move(node.condition));
            return;
        }
        if (level > kMaxLevel) {
            throw Refusal{node.begin, node.end};
        }
        const std::vector<Node*> order =
            FitsTextOrder(node, leading) ? TextOrder(node) : Rearranged(node, leading);
        const char16_t* connector = node.isOr ? u"OR" : u"AND";
        for (std::size_t i = 0; i < order.size(); ++i) {
            const bool afterGroup = i > 0 && order[i - 1]->IsGroup();
            Write(*order[i], order[i]->IsGroup() ? level + 1 : level, i == 0 ? incoming : connector,
                  i == 0 ? leading : afterGroup);
        }
    }

    static bool HasOwnCondition(const Node& group) {
        return std::any_of(group.members.begin(), group.members.end(),
                           [](const Node& m) { return !m.IsGroup(); });
    }

    static bool FitsTextOrder(const Node& group, bool leading) {
        if (leading && group.members.front().IsGroup()) {
            return false;
        }
        for (std::size_t i = 1; i < group.members.size(); ++i) {
            const Node& member = group.members[i];
            if (member.IsGroup() && group.members[i - 1].IsGroup() && !HasOwnCondition(member)) {
                return false;
            }
        }
        return true;
    }

    static std::vector<Node*> TextOrder(Node& group) {
        std::vector<Node*> order;
        for (Node& member : group.members) {
            order.push_back(&member);
        }
        return order;
    }

    static std::vector<Node*> Rearranged(Node& group, bool leading) {
        std::vector<Node*> conditions;
        std::vector<Node*> withCondition;
        std::vector<Node*> groupsOnly;
        for (Node& member : group.members) {
            (!member.IsGroup()         ? conditions
             : HasOwnCondition(member) ? withCondition
                                       : groupsOnly)
                .push_back(&member);
        }
        std::vector<Node*> order;
        std::size_t next = 0;
        if (!leading && !groupsOnly.empty()) {
            order.push_back(groupsOnly[next++]);
        }
        for (Node* condition : conditions) {
            order.push_back(condition);
            if (next < groupsOnly.size()) {
                order.push_back(groupsOnly[next++]);
            }
        }
        if (next < groupsOnly.size()) {
            throw Refusal{groupsOnly[next]->begin, groupsOnly[next]->end};
        }
        order.insert(order.end(), withCondition.begin(), withCondition.end());
        return order;
    }

    ozu::types::vector_t<qel::QueryRecord>& m_out;
};

}  // namespace

result_t ParseFilterText(const FieldTable& table, std::string_view text, qel::QueryFilter& filter,
                         std::string& error) {
    try {
        std::optional<Node> tree = TextReader(table, text).Read();
        if (!tree) {
            return ozu::sOk;
        }
        ozu::types::vector_t<qel::QueryRecord> conditions;
        ConditionWriter(conditions).Write(*tree);
        filter.conditions.reserve(filter.conditions.size() + conditions.size());
        for (qel::QueryRecord& condition : conditions) {
            filter.conditions.push_back(std::move(condition));
        }
        return ozu::sOk;
    } catch (const Refusal& refusal) {
        error.assign(text.substr(refusal.begin, refusal.end - refusal.begin));
        return ozu::eInvalidArgument;
    } catch (const std::bad_alloc&) {
        return ozu::eOutOfMemory;
    }
}

}  // namespace platform::filter
