/*
 * Fetches the ini text, parses it into a property tree and applies the known keys to a copy of the
 * caller's StartupData, which replaces the original only once everything has been taken. Missing
 * keys are treated in two ways: the two switches become false, while the other values stay as the
 * caller had them.
 */
#include "qel_common/loader/startup_data.h"

#include <charconv>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "localization/languages/languages.h"
#include "qel_common/tools/product_files/product_files.h"

namespace qel::loader {
namespace {

using boost::property_tree::ptree;

// "true", "yes" or "1", exactly: the rule the launcher applies to the same keys.
bool IsOnText(const std::string& text) {
    static const std::regex on("true|yes|1");
    // The match must cover the whole text and heeds case, so "Yes" and "yes1" are both false.
    return std::regex_match(text, on);
}

// A decimal or "0x" hexadecimal 32-bit number, nothing else.
bool ParseNumber(std::string text, std::uint32_t& value) {
    boost::algorithm::trim(text);
    int base = 10;
    std::string_view digits = text;
    // from_chars takes no base prefix, so it is cut off here: "0x4B000000" is read as "4B000000"
    // in base 16, giving 1258291200.
    if (digits.starts_with("0x") || digits.starts_with("0X")) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint32_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    // A bare "0x" leaves no digits, "2000ms" stops before the end, and "4294967296" is out of
    // range. All return before value is written, which lets callers ignore the result.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return false;
    }
    value = parsed;
    return true;
}

void DeriveLanguages(StartupData& data) {
    std::string language;
    std::string languageAndCountry;
    // A locale of another form still gives the letters read before the failure ("ru_ru" gives "ru").
    (void)tools::ParseLocale(data.locale.c_str(), language, languageAndCountry);
    data.productLanguage = tools::ConvertToSupportedLang(language).c_str();
    data.language = language.empty() ? "en" : language.c_str();
}

void Apply(const ptree& ini, StartupData& data) {
    if (const auto locale = ini.get_optional<std::string>("General.Locale")) {
        data.locale = locale->c_str();
    }
    // Runs even without General.Locale, so both languages always follow the locale that data
    // holds.
    DeriveLanguages(data);
    if (const auto packageType = ini.get_optional<std::string>("General.PackageType")) {
        data.packageType = packageType->c_str();
    }
    // An absent key reads as "no" and so overwrites a true that data already held.
    data.useFanotify = IsOnText(ini.get<std::string>("General.UseFanotify", "no"));
    data.startupTraces = IsOnText(ini.get<std::string>("General.StartupTraces", "no"));
    if (auto machineId = ini.get_optional<std::string>("General.MachineId")) {
        boost::algorithm::trim(*machineId);
        try {
            data.machineId = ozu::GuidFromString(*machineId);
        } catch (const std::runtime_error&) {
            // A malformed identifier counts as none, like a missing one.
        }
    }
    // Numbers that do not parse keep their defaults.
    if (const auto interval = ini.get_optional<std::string>("Watchdog.PingInterval")) {
        ParseNumber(*interval, data.pingInterval);
    }
    if (const auto mark = ini.get_optional<std::string>("Network.BypassMark")) {
        ParseNumber(*mark, data.bypassMark);
    }
}

}  // namespace

bool ParseStartupIni(const std::string& text, const char* path, StartupData& data, std::string& reason) {
    try {
        std::istringstream stream(text);
        ptree ini;
        boost::property_tree::ini_parser::read_ini(stream, ini);
        // Working on a copy means an exception from Apply leaves data as it was. Only ini parser
        // errors turn into a reason; other exceptions reach the caller.
        StartupData read = data;
        Apply(ini, read);
        data = std::move(read);
        return true;
    } catch (const boost::property_tree::ini_parser_error& error) {
        reason = std::string(path) + ", line " + std::to_string(error.line()) + ": " + error.message();
        return false;
    }
}

result_t ReadStartupIni(const char* path, StartupData& data, std::string* reason) {
    std::string text;
    const result_t read = tools::ReadProductFile(path, text);
    // Tested before the general failure check, so a missing file is not an error and leaves
    // *reason alone.
    if (read == ozu::eFileNotFound) {
        return ozu::sFalse;
    }
    std::string why;
    if (OZU_FAILED(read)) {
        why = std::string("cannot open ") + path + ": " + std::string(ozu::ResultCodeToText(read));
    } else if (ParseStartupIni(text, path, data, why)) {
        return ozu::sOk;
    }
    if (reason != nullptr) {
        *reason = why;
    }
    // Two failures end here. A failed read keeps its own code; after a parse failure read holds a
    // success code, so eSyntaxError is returned in its place.
    return OZU_FAILED(read) ? read : ozu::eSyntaxError;
}

}  // namespace qel::loader
