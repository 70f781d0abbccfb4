/*
 * Fills a patch record from an ini text. ParsePatchManifest loads the text into a property tree
 * and copies the keys into the record one after another; values that are not plain text pass
 * through StreamTranslator, which wraps one reader function per type. The product version is then
 * split, and each supported language that has a section gets its entry from ReadLocalization.
 * Helpers report a fault by false or by throwing, and ParsePatchManifest alone turns that into a
 * result code.
 */
#include "qel_common/supervisor/patch_manifest.h"

#include <boost/optional.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <time.h>
#include <locale>
#include <sstream>

#include "localization/languages/languages.h"
#include "qel_common/supervisor/version.h"
#include "qel_common/types/enum_names.h"

namespace qel::tools {
namespace {

using boost::property_tree::ptree;
using qel::types::PatchImportance;

constexpr char kDefaultPackageName[] = "vorn";
constexpr char kDefaultGuiPackageName[] = "vorn-gui";
// strptime matches %b against the month names of the process's C locale, so "Mar" needs a locale
// that spells it that way.
constexpr char kReleaseTimeFormat[] = "%Y/%b/%d %H:%M:%S";

// Reads a typed value as the tree's own translators do: through a stream in the global locale that
// must take the whole text but trailing blanks. A text it refuses is the tree's bad-data error; a
// reader may also throw an error of its own.
template <class T, bool (*Read)(std::istream&, T&)>
struct StreamTranslator {
    using internal_type = std::string;
    using external_type = T;

    boost::optional<T> get_value(const std::string& text) const {
        std::istringstream in(text);
        in.imbue(std::locale());
        T value{};
        if (!Read(in, value))
            return boost::none;
        in >> std::ws;
        // Skipping blanks up to the end of the text sets the end flag; any other character stops
        // the skip and leaves it clear. After a one-word reader "Critical " is accepted and
        // "Critical now" is refused.
        if (!in.eof())
            return boost::none;
        return value;
    }
};

// One word in the GUID text form; a word of another form throws std::runtime_error.
bool ReadGuid(std::istream& in, ozu::guid_t& guid) {
    std::string word;
    if (!(in >> word))
        return false;
    guid = ozu::GuidFromString(word);
    return true;
}

// A date and a time word in local time, as framework time; a time that the calendar cannot hold
// throws ozu::datetime::TimeSystemError.
bool ReadReleaseTime(std::istream& in, ozu::datetime_t& time) {
    std::string date;
    std::string clock;
    if (!(in >> date >> clock))
        return false;
    // Joining the two words with one blank makes the spacing between them in the manifest
    // irrelevant.
    const std::string text = date + " " + clock;
    tm fields{};
    const char* end = ::strptime(text.c_str(), kReleaseTimeFormat, &fields);
    // strptime returns the first character it did not use, or null when the format does not match.
    // A time of "10:20:30Z" is refused for the "Z" left over.
    if (end == nullptr || *end != '\0')
        return false;
    // The broken-down time becomes seconds from the POSIX epoch. They must be scaled to ticks
    // before the addition, because the epoch offset is already in ticks.
    time = ozu::datetime::FromLocalBrokenDownTime(fields) * ozu::datetime::kTicksPerSecond +
           ozu::datetime::kPosixEpochTicks;
    return true;
}

// Exactly the name of a value, letter case kept.
bool ReadImportance(std::istream& in, PatchImportance::Type& importance) {
    std::string word;
    if (!(in >> word))
        return false;
    // The spelling comes from ToString, so it is kept in one place; a value added to the
    // enumeration is refused until it is listed here too.
    for (const PatchImportance::Type value : {PatchImportance::Normal, PatchImportance::Critical}) {
        if (word == qel::types::ToString(value)) {
            importance = value;
            return true;
        }
    }
    return false;
}

// Exactly "Yes" (1) or "No" (0).
bool ReadYesNo(std::istream& in, std::int32_t& value) {
    std::string word;
    if (!(in >> word))
        return false;
    for (const bool answer : {false, true}) {
        if (word == qel::types::ToString(answer)) {
            value = answer ? 1 : 0;
            return true;
        }
    }
    return false;
}

// The tree knows a translator by its internal_type and external_type; without them `get` would
// take the second argument for a default value. The reader is part of the type, so these objects
// hold no state.
constexpr StreamTranslator<ozu::guid_t, ReadGuid> kGuid;
constexpr StreamTranslator<ozu::datetime_t, ReadReleaseTime> kReleaseTime;
constexpr StreamTranslator<PatchImportance::Type, ReadImportance> kImportance;
constexpr StreamTranslator<std::int32_t, ReadYesNo> kYesNo;

void SplitProductVersion(supervisor::PatchManifest& record) {
    const std::string& version = record.ProductVersion;
    const std::size_t dot = version.rfind('.');
    if (dot == std::string::npos) {
        record.ProductVersionPrefix = version;
        record.ProductBuild.clear();
        return;
    }
    record.ProductVersionPrefix = version.substr(0, dot);
    record.ProductBuild = version.substr(dot + 1);
}

// Every key but PluginDownloadURL is required once the section exists: a missing one throws and
// fails the whole manifest, not just this language.
void ReadLocalization(const ptree& section, supervisor::PatchLocalization& entry) {
    entry.LocaleId = section.get<std::uint32_t>("LocaleId");
    entry.ProductName = section.get<std::string>("ProductName");
    entry.PatchName = section.get<std::string>("PatchName");
    entry.InfoText = UnescapeNewlines(section.get<std::string>("InfoText"));
    entry.InfoURL = section.get<std::string>("InfoURL");
    if (const auto url = section.get_optional<std::string>("PluginDownloadURL"))
        entry.PluginDownloadURL = *url;
}

}  // namespace

result_t ParsePatchManifest(std::istream& manifest, supervisor::PatchManifest& record) noexcept {
    try {
        ptree tree;
        boost::property_tree::ini_parser::read_ini(manifest, tree);

        record.PatchId = tree.get<ozu::guid_t>("PatchId", kGuid);
        record.ReleaseTime = tree.get<ozu::datetime_t>("ReleaseTime", kReleaseTime);
        record.Importance = tree.get<PatchImportance::Type>("Importance", kImportance);
        record.ProductVersion = tree.get<std::string>("ProductVersion");
        if (const auto policy = tree.get_optional<std::string>("PolicyVersion"))
            record.PolicyVersion = *policy;
        record.PluginVersion = tree.get<std::string>("PluginVersion");
        if (const auto approval = tree.get_optional<std::int32_t>("ApprovalRequired", kYesNo))
            record.ApprovalRequired = *approval;
        record.PackageName = tree.get<std::string>("PackageName", kDefaultPackageName);
        record.GuiPackageName = tree.get<std::string>("GuiPackageName", kDefaultGuiPackageName);
        SplitProductVersion(record);

        for (const std::string& language : GetSupportedUiLanguages()) {
            // The dot separates path levels, and read_ini builds sections only directly under the
            // root, so a language code with a dot in it would find nothing.
            const auto section = tree.get_child_optional(ptree::path_type(language, '.'));
            if (section)
                ReadLocalization(*section, record.Localizations[language]);
        }
        return ozu::sOk;
    } catch (const boost::property_tree::ptree_error&) {
        // Ini syntax errors, missing keys and refused values all derive from ptree_error. The
        // errors of GuidFromString and of the calendar conversion do not and reach the handler
        // below.
        return ozu::eMetaInfoNotFound;
    } catch (...) {
        return ozu::eFail;
    }
}

}  // namespace qel::tools
