/*
 * Serves the exclusion lists for SSL traffic and the switch for silent phishing detection. The
 * user's exclusions are fetched from the task manager at each call and nothing is kept between
 * calls. The switch is a two-byte file, and one mutex keeps a read and a write within the same
 * object apart.
 */
#include "platform/web_protection/web_protection.h"

#include "install/install_paths.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "qel_common/settings/web_settings.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {

WebAvInfo::WebAvInfo(ozu::IServiceLocator* locator) : m_locator(locator) {}

result_t WebAvInfo::GetAutoSslExcludes(qel::ssl::Excludes& excludes) const {
    excludes.clear();
    return ozu::sOk;
}

result_t WebAvInfo::GetTrafmonSslExcludes(qel::ssl::Excludes& excludes) const {
    excludes.clear();
    return ozu::sOk;
}

result_t WebAvInfo::GetUserSslExcludes(qel::ssl::Excludes& excludes) const {
    // The lookup and the read share one result, so a failed lookup skips the read and the empty
    // pointer is not used.
    ozu::objptr_t<qel::IQelTaskManager> tasks;
    result_t result = ozu::GetInterface(m_locator, tasks.Ref());
    ozu::any_struct_t settings;
    if (OZU_SUCCEEDED(result)) {
        result = tasks->GetSettings(u"Web_Threat_Protection", settings);
    }
    if (OZU_FAILED(result)) {
        return result;
    }
    // The cast gives null when the settings hold another type; excludes then keeps what the caller
    // passed in, as on the failures above.
    const auto* web = ozu::anydescrptr_cast<qel::settings::WebAvSettings>(settings);
    if (web == nullptr) {
        return ozu::eInvalidType;
    }
    excludes = web->trustedAddresses;
    return ozu::sOk;
}

result_t WebAvInfo::ClearAutoSslExcludes() {
    return ozu::sOk;  // there are none
}

AntiPhishing::AntiPhishing(std::string path) : m_path(std::move(path)) {}

result_t AntiPhishing::GetSilentDetect(bool& silent) const {
    std::lock_guard lock(m_mutex);
    std::string text;
    const result_t read = qel::tools::ReadProductFile(m_path, text);
    // No file means that the switch was never set, which counts as off and not as a failure.
    if (read == ozu::eFileNotFound) {
        silent = false;
        return ozu::sOk;
    }
    if (OZU_FAILED(read)) {
        return read;
    }
    // Only the exact texts that SetSilentDetect writes are taken; a "1" without its line end is a
    // syntax error and leaves silent untouched.
    if (text != "0\n" && text != "1\n") {
        return ozu::eSyntaxError;
    }
    silent = text == "1\n";
    return ozu::sOk;
}

result_t AntiPhishing::SetSilentDetect(bool silent) {
    std::lock_guard lock(m_mutex);
    return qel::tools::WriteProductFile(m_path, silent ? "1\n" : "0\n", {.created = 0600});
}

std::string SilentDetectPath() {
    return qel::install::kAntiPhishingSilentStore.c_str();
}

result_t CreateWebAvInfo(ozu::IServiceLocator* locator, qel::IWebAvInfoProvider** out) {
    *out = new ozu::Object<WebAvInfo, ozu::SimpleObjectFactory>(locator);
    return ozu::sOk;
}

result_t CreateAntiPhishing(std::string path, qel::IQelAntiPhishingFacadeControl** out) {
    *out = new ozu::Object<AntiPhishing, ozu::SimpleObjectFactory>(std::move(path));
    return ozu::sOk;
}

}  // namespace platform
