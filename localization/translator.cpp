// The catalogue, the current interface language, and the loading of a language's resource file.

#include "localization/translator.h"
#include "install/install_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <locale>
#include <memory>
#include <unordered_map>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "localization/builtin_catalogue.h"
#include "localization/language_table.h"
#include "localization/languages/languages.h"
#include "localization/utf8_to_multibyte.h"
#include "ozu/fs/filesystem.h"
#include "ozu/rtl/object.h"
#include "ozu/trace/trace.h"

namespace qel {
namespace {

using Catalogue = std::unordered_map<Msg, TranslationInnards::Entry>;

// Loading needs entries it can change, so the constant rows are copied into a map here, each
// starting with a single form. Until a file is loaded, Tr reads the rows directly and this cost is
// not paid.
Catalogue BuildBuiltinCatalogue() {
    const auto rows = TranslationInnards::BuiltinRows();
    Catalogue catalogue;
    catalogue.reserve(rows.size());
    for (const auto& row : rows)
        catalogue.try_emplace(row.id,
                              TranslationInnards::Entry{std::string(row.key), {std::string(row.text)}});
    return catalogue;
}

// The catalogue a resource file made; null until one is loaded, and then the built-in texts are
// no longer looked at. Constant-initialized, so that another library's static initializer may
// already ask for a text.
constinit std::unique_ptr<const Catalogue> g_loaded;

// The built-in row of the id, found by binary search in the id-ordered table, or null.
const TranslationInnards::BuiltinRow* FindBuiltin(Msg id) noexcept {
    const auto rows = TranslationInnards::BuiltinRows();
    const auto row = std::ranges::lower_bound(rows, id, {}, &TranslationInnards::BuiltinRow::id);
    // The search gives the first row whose id is not below the wanted one, so a gap in the ids
    // would yield a neighbour without the equality test.
    return row != rows.end() && row->id == id ? &*row : nullptr;
}

// A function-local static is built on first use, so a caller running during static initialization
// still finds "en" in it.
std::string& CurrentLanguage() {
    static std::string language = "en";
    return language;
}

// Failed-check lines name this source as the translator, wherever the build put the file.
constexpr const char kSource[] = "localization/translator";
// The expression that the failed-check line of an unknown language names; administrators' tools look for
// it as it stands.
constexpr const char kKnownLanguageCheck[] = "pluralFormsAmount > 0";

std::string Convert(const std::string& text, Charset charset) {
    return charset == Charset::Locale ? Utf8ToMultibyte(text) : text;
}

// The text of one element of a plural array; nested arrays and objects give the empty text.
std::string ElementText(const boost::property_tree::ptree& element, Charset charset) {
    return element.empty() ? Convert(element.data(), charset) : std::string();
}

// Only grows a list of several forms: two forms with n = 3 get a copy of the first as the third. A
// single form is left alone, since Tr falls back to the last form for any higher index.
void PadWithFirstForm(std::vector<std::string>& forms, std::size_t n) {
    if (forms.size() >= 2 && forms.size() < n)
        forms.resize(n, forms.front());
}

// Applies the resource file's member for the entry, if any, to the entry.
void ApplyMember(const boost::property_tree::ptree& document, TranslationInnards::Entry& entry, std::size_t n,
                 Charset charset, ozu::ITracer* tracer) {
    auto& forms = entry.forms;
    const auto member = document.get_child_optional(boost::property_tree::ptree::path_type(entry.key, '.'));
    if (!member) {
        // Without a member the entry keeps its texts, but a list of several forms is brought to
        // exactly n, which can also cut it: three forms with n = 2 lose the last.
        if (forms.size() >= 2)
            forms.resize(n, forms.front());
        OZU_TRACE(tracer, ozu::eTraceDebug, "Localization entry not found: " << entry.key);
        return;
    }
    // A JSON string has no children in the tree, so this is the case of one plain text replacing
    // the entry's only form.
    if (member->empty() && forms.size() == 1) {
        forms.front() = Convert(member->data(), charset);
        return;
    }
    if (!member->empty() && member->size() == n && forms.size() != 1) {
        std::vector<std::string> texts;
        texts.reserve(n);
        for (const auto& element : *member)
            texts.push_back(ElementText(element.second, charset));
        forms = std::move(texts);
        return;
    }
    // Reached when the member's shape does not suit the entry, such as an array for a single-form
    // entry or one whose length is not n. The entry's own texts stay in use.
    PadWithFirstForm(forms, n);
    OZU_TRACE(tracer, ozu::eTraceDebug, "Entry is not of valid plural form: " << entry.key);
}

// Works on a copy and throws on any failure, so the catalogue in use is untouched until the caller
// swaps the result in. The copy starts from the catalogue loaded before, if there is one, so a key
// absent from the new file keeps the earlier file's text.
Catalogue LoadCatalogue(const std::string& path, std::size_t n, Charset charset, ozu::ITracer* tracer) {
    Catalogue copy = g_loaded ? *g_loaded : BuildBuiltinCatalogue();
    std::ifstream file;
    // With these bits set, a file that cannot be opened throws here and reaches the same handler
    // as malformed JSON.
    file.exceptions(std::ios::badbit | std::ios::failbit);
    file.open(path);
    boost::property_tree::ptree document;
    boost::property_tree::read_json(file, document);
    // The walk goes over the catalogue and not the document, so keys in the file that the
    // catalogue lacks are ignored.
    for (auto& [id, entry] : copy)
        ApplyMember(document, entry, n, charset, tracer);
    return copy;
}

std::string LowerCase(std::string text) {
    const std::locale global;
    for (char& c : text)
        c = std::tolower(c, global);
    return text;
}

}  // namespace

std::string TranslationInnards::Tr(Msg id, unsigned form) {
    // A built-in row has one text, so the form is ignored until a file is loaded.
    if (!g_loaded) {
        const BuiltinRow* row = FindBuiltin(id);
        return row ? std::string(row->text) : std::string(kUnknownMessageText);
    }
    const auto entry = g_loaded->find(id);
    if (entry == g_loaded->end())
        return kUnknownMessageText;
    const auto& forms = entry->second.forms;
    // Clamping relies on forms never being empty, as size() - 1 would wrap around at zero. With
    // three forms, index 5 gives the third.
    return forms[std::min<std::size_t>(form, forms.size() - 1)];
}

std::string GetLanguage() {
    return CurrentLanguage();
}

result_t SetLocalization(ozu::ITracer* tracer, const std::string& locDirectory, const char* locale,
                         Charset charset) {
    const ozu::objptr_t<ozu::ITracer> hold(tracer);
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "SetLocalization: locDirectory=" << locDirectory << ", locale=" << locale
                                               << ", charset=" << static_cast<int>(charset));

    std::string language;
    std::string languageAndTerritory;
    // The locale must not be null, because ParseLocale reads it at once. A parse failure is
    // returned as it came, before the catalogue or language is touched.
    if (const result_t parsed = OZU_TRACE_CHECK_RESULT_AT(
            tracer, kSource, __LINE__, tools::ParseLocale(locale, language, languageAndTerritory),
            ": locale=" << locale);
        OZU_FAILED(parsed)) {
        return parsed;
    }
    OZU_TRACE(tracer, ozu::eTraceDebug,
              "language=" << language << ", languageAndTerritory=" << languageAndTerritory);

    // The lower-cased code serves the table lookup and becomes the current language, while the
    // file name below uses the code as parsed.
    const std::string lowerLanguage = LowerCase(language);
    const LanguageInfo* info = LocalizationHelper::Find(lowerLanguage);
    if (!info) {
        OZU_TRACE(
            tracer, ozu::eTraceError,
            (ozu::detail::CheckLocation{kSource, __LINE__, kKnownLanguageCheck, ozu::detail::kBoolCheck})
                << "result = false"
                << "Unknown localization language: " << lowerLanguage);
        return ozu::eInvalidArgument;
    }

    std::string path = locDirectory;
    // "/a/loc" and "/a/loc/" both lead to "/a/loc/ru.loc" for "ru_RU.UTF-8"; an empty directory
    // gives the relative name "ru.loc".
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += language + ".loc";
    OZU_TRACE(tracer, ozu::eTraceDebug, "Loading localization resources from: " << path);

    struct stat status;
    if (OZU_FAILED(ozu::filesystem::LStat(path.c_str(), &status))) {
        OZU_TRACE(tracer, ozu::eTraceDebug, path << " doesn't exist");
    } else {
        try {
            // The new catalogue is complete before it replaces the old one, and the language
            // follows only after that, so a failed load leaves both as they were. The old
            // catalogue is destroyed here, which is why no other thread may be reading it.
            g_loaded = std::make_unique<const Catalogue>(
                LoadCatalogue(path, info->pluralFormsAmount, charset, tracer));
            CurrentLanguage() = lowerLanguage;
            return ozu::sOk;
        } catch (const std::exception& exception) {
            OZU_TRACE(tracer, ozu::eTraceError, "Cannot load localization resources: " << exception.what());
        }
    }
    // A missing file and a failed load both end here, and the caller gets the same code for
    // either; only the trace tells them apart.
    OZU_TRACE(tracer, ozu::eTraceError,
              "Localization resources were not loaded (" << language << ", " << languageAndTerritory << ")");
    return ozu::eFail;
}

result_t SetLocalization(ozu::ITracer* tracer, const char* locale, Charset charset) {
    // The directory is joined once, on the first call, and reused by later ones.
    static const std::string directory = install::Join(install::kLocDir, "/").c_str();
    return SetLocalization(tracer, directory, locale, charset);
}

}  // namespace qel
