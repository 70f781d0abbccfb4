#pragma once

// A stored starting point for the handler's tests that validates wherever they run: the trace folder
// is the test's own scratch folder and the long-path limit takes its least accepted value.

#include <string>

#include "ozu/text/convert.h"
#include "product_bl/app_settings/settings_xml.h"
#include "qel_common/settings/app_settings.h"

namespace qel::testing {

inline result_t WriteValidAppSettings(const std::string& dir, const std::string& path) {
    settings::AppSettings initial;
    initial.traceFolder = ozu::text::NativeToUtf16(dir);
    initial.blockFilesGreaterMaxFileNamePath = 4096;
    return settings_xml::WriteXmlFile(path, initial);
}

}  // namespace qel::testing
