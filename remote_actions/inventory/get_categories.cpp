/*
 * Fetches the custom categories and writes them to Out(), a block for each as text or one array as
 * JSON. For text, PrintCategory passes the include and exclude conditions to PrintConditions,
 * which has ExpressionText turn each condition's node list into a parenthesised expression. The
 * JSON form carries only the conditions' own texts, and its GUID keeps the dashes that the text
 * form drops. Field and operator numbers are looked up in fixed tables through NameIn, so an
 * unknown number gives a placeholder.
 */
#include "remote_actions/inventory/get_categories.h"

#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>

#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/protection/categories.h"
#include "remote_actions/tasks/task_info_json.h"

namespace qel::remote_actions {
namespace {

using app_ctrl::CategoryCondition;
using app_ctrl::CustomCategory;
using app_ctrl::ExpressionNode;

// Indexed by the field number of a text condition, so the order matters: 0 is VendorName and 3 is
// FileName. Inserting or moving a name would mislabel the fields after it.
constexpr const char* kTextFields[] = {
    "VendorName",
    "ProductName",
    "FileHash",
    "FileName",
    "FilePath",
    "CertificateThumbprint",
    "CertificatePublicKey",
    "CertificateIssuer",
    "CertificateSerial",
    "PackageName",
    "MarketCategory",
    "CertificateSubject",
    "FileMd5Hash",
    "FileSha256Hash",
};
// Indexed by the field number of a version condition, 0 to 2; a larger number prints as Unknown.
constexpr const char* kVersionFields[] = {"ProductVersion", "FileVersion", "OsVersion"};
// The operators of both kinds of condition; a text condition knows only the first six.
constexpr const char* kOperators[] = {"==",       "!=", "like", "contains", "startswith",
                                      "endswith", ">",  ">=",   "<",        "<="};
// Operator number 6 therefore prints as ? in a text condition but as > in a version condition.
constexpr std::uint32_t kTextOperators = 6;

// The limit is the smaller of the table's size and count, so a read never leaves the table.
// Callers without a limit of their own pass ~0u, which leaves the table's size to decide.
template <std::size_t N>
const char* NameIn(const char* const (&names)[N], std::uint32_t value, std::uint32_t count,
                   const char* other) {
    return value < std::min<std::size_t>(N, count) ? names[value] : other;
}

// The 36-character form in lower case.
std::string DashedForm(const ozu::guid_t& guid) {
    std::string text = ozu::GuidToString(guid);
    // The parameter is an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The 32 lower-case hexadecimal digits of the bytes in their order.
std::string HexForm(const ozu::guid_t& guid) {
    std::string text = DashedForm(guid);
    std::erase(text, '-');
    return text;
}

// Text output's form of a text: nothing when the locale cannot show it.
std::string Narrow(const ozu::types::string16_t& text) {
    std::ostringstream out;
    ozu::text::WriteUtf16(out, text);
    return out.str();
}

// The dotted parts are shown only if at least one is not zero, and then all of them are: parts 1,
// 0, 0, 5 give 1.0.0.5. The text follows with no space between, then the raw form after the word
// raw. With all parts zero and both texts empty the result is empty.
std::string VersionText(const app_ctrl::VersionValue& version) {
    std::string text;
    if (std::any_of(version.parts.begin(), version.parts.end(),
                    [](std::uint32_t part) { return part != 0; })) {
        for (std::size_t i = 0; i < version.parts.size(); ++i) {
            text += (i == 0 ? "" : ".") + std::to_string(version.parts[i]);
        }
    }
    text += Narrow(version.text);
    if (!version.raw.empty()) {
        text += " raw " + Narrow(version.raw);
    }
    return text;
}

// The node at index and the parts it names, in parentheses. A part must stand after its conjunction,
// so that a malformed list cannot make the walk go round; a place outside the list is an empty node.
std::string ExpressionText(const ozu::types::vector_t<ExpressionNode>& nodes, std::size_t index) {
    if (index >= nodes.size()) {
        return "()";
    }
    const ExpressionNode& node = nodes[index];
    std::string body;
    switch (node.tag) {
        // Each index passed down is greater than the current one, so the recursion cannot go
        // deeper than the list is long. If node 0 joins 1 and 2, node 1 is a removable drive with
        // value 1, and node 2 is a text node with field 1, operator 3 and text abc, the result is
        // ((RemovableDrive) and (ProductName contains abc)).
        case app_ctrl::expression::kConjunction:
            body = (node.left > index ? ExpressionText(nodes, node.left) : "()") + " and " +
                   (node.right > index ? ExpressionText(nodes, node.right) : "()");
            break;
        case app_ctrl::expression::kCategory:
            body = "Category " + HexForm(node.category);
            break;
        case app_ctrl::expression::kRemovableDrive:
            // A value other than 1 leaves the body empty, so the node prints as ().
            body = node.value == 1 ? "RemovableDrive" : "";
            break;
        case app_ctrl::expression::kText:
            body = std::string(NameIn(kTextFields, node.field, ~0u, "Unknown")) + ' ' +
                   NameIn(kOperators, node.op, kTextOperators, "?") + ' ' + Narrow(node.text);
            break;
        case app_ctrl::expression::kVersion:
            body = std::string(NameIn(kVersionFields, node.field, ~0u, "Unknown")) + ' ' +
                   NameIn(kOperators, node.op, ~0u, "?") + ' ' + VersionText(node.version);
            break;
        // An unknown tag also prints as () and does not stop the rest of the expression.
        default:
            break;
    }
    return '(' + body + ')';
}

void PrintConditions(std::ostream& out, Msg label,
                     const ozu::types::vector_t<CategoryCondition>& conditions) {
    for (const CategoryCondition& condition : conditions) {
        out << TranslationInnards::Tr(label, 0);
        if (!condition.text.empty()) {
            ozu::text::WriteUtf16(out, condition.text);
            out << ' ';
        }
        // Node 0 is the root of the expression; a condition without nodes prints as ().
        out << ExpressionText(condition.expression, 0) << '\n';
    }
}

void PrintCategory(std::ostream& out, const CustomCategory& category) {
    out << TranslationInnards::Tr(Msg::CategoryGuid, 0) << HexForm(category.guid) << '\n'
        << TranslationInnards::Tr(Msg::CategoryName, 0);
    ozu::text::WriteUtf16(out, category.name);
    out << '\n';
    // An empty description drops the whole line with its label, just as CategoryJson drops the
    // key.
    if (!category.description.empty()) {
        out << TranslationInnards::Tr(Msg::CategoryDescription, 0);
        ozu::text::WriteUtf16(out, category.description);
        out << '\n';
    }
    PrintConditions(out, Msg::CategoryInclude, category.include);
    PrintConditions(out, Msg::CategoryExclude, category.exclude);
    out << '\n';
}

// The expressions are left out. A condition with an empty text still adds an empty string, so the
// array has one element for each condition.
Json::Value ConditionTexts(const ozu::types::vector_t<CategoryCondition>& conditions) {
    Json::Value texts(Json::arrayValue);
    for (const CategoryCondition& condition : conditions) {
        texts.append(ozu::text::Utf16ToMultibyte(condition.text));
    }
    return texts;
}

Json::Value CategoryJson(const CustomCategory& category) {
    Json::Value object(Json::objectValue);
    object[TranslationInnards::Tr(Msg::CategoryGuid, 0)] = DashedForm(category.guid);
    object[TranslationInnards::Tr(Msg::CategoryName, 0)] = ozu::text::Utf16ToMultibyte(category.name);
    if (!category.description.empty()) {
        object[TranslationInnards::Tr(Msg::CategoryDescription, 0)] =
            ozu::text::Utf16ToMultibyte(category.description);
    }
    object[TranslationInnards::Tr(Msg::CategoryInclude, 0)] = ConditionTexts(category.include);
    object[TranslationInnards::Tr(Msg::CategoryExclude, 0)] = ConditionTexts(category.exclude);
    return object;
}

}  // namespace

CommandResult GetCategories::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    ozu::objptr_t<ICategoriesManager> manager;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, manager.Ref()), "Cannot get ICategoriesManager interface");
    std::uint64_t revision = 0;
    CustomCategoriesList categories;
    OZU_CHECK_RESULT(manager->GetCategories(revision, categories), "Cannot get categories");
    if (JsonOutput()) {
        // Created as an array, so that having no categories prints an empty array and not null.
        Json::Value list(Json::arrayValue);
        for (const CustomCategory& category : categories) {
            list.append(CategoryJson(category));
        }
        Out() << StyledJson(list) << std::flush;
        return {};
    }
    for (const CustomCategory& category : categories) {
        PrintCategory(Out(), category);
    }
    return {};
}

}  // namespace qel::remote_actions
