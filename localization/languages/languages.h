#pragma once

// The interface languages of the product and how a locale name such as "ru_RU.UTF-8" selects one.
// No state but the language set, built once; any thread may call these.

#include <set>
#include <string>

#include "ozu/rtl/result.h"

namespace qel::tools {

// The supported interface language codes, {"en", "ru"}; built on the first call.
const std::set<std::string>& GetSupportedUiLanguages();

// Splits a locale name of the form language_COUNTRY[anything] ("ru_RU.UTF-8"): `language` gets "ru"
// ("zh" becomes "zh-hans"), `languageAndCountry` gets "ru_RU". Both outputs are expected empty.
// Returns ozu::eInvalidArgument for any other form; `language` may then hold the part already read.
// REQUIRES: locale is not null.
result_t ParseLocale(const char* locale, std::string& language, std::string& languageAndCountry);

// `language` when it is a supported language (exact match), otherwise "en".
std::string ConvertToSupportedLang(const std::string& language);

}  // namespace qel::tools
