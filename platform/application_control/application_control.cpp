/*
 * Answers application queries with fixed empty or not-found results, and keeps the custom
 * categories in one file. ApplicationControl has no state. CategoriesManager writes the file as a
 * mark, a revision and the encoded list, and checks these in the same order when it reads them
 * back. Its mutex covers the file access alone; encoding and decoding work on local buffers
 * outside it.
 */
#include "platform/application_control/application_control.h"

#include <cstring>
#include <vector>

#include "install/install_paths.h"
#include "platform/transport/plain_values.h"
#include "qel_common/protection/protection_records.h"
#include "qel_common/tools/product_files/product_files.h"

namespace platform {
namespace {

constexpr char kMagic[] = "VCATEG01";
// Without the terminating zero: 8 characters, which is what PutCategories writes and GetCategories
// compares.
constexpr std::size_t kMagicSize = sizeof kMagic - 1;

}  // namespace

result_t ApplicationControl::GetApplicationList(app_control_ui::ApplicationList& list) const {
    list.clear();
    return ozu::sOk;
}

result_t ApplicationControl::GetApplicationInfo(app_ctrl::ApplicationId,
                                                app_control_ui::ApplicationInfo&) const {
    return ozu::eNotFound;
}

result_t ApplicationControl::GetApplicationInfoByPath(ozu::types::cstr16_t,
                                                      app_control_ui::ApplicationInfo&) const {
    return ozu::eNotFound;
}

result_t ApplicationControl::GetApplicationIdByPath(ozu::types::cstr16_t, app_ctrl::ApplicationId&) const {
    return ozu::eNotFound;
}

result_t ApplicationControl::GetDeadApplications(const app_control_ui::ApplicationIdConstRange&,
                                                 app_control_ui::ApplicationIdList& dead) const {
    // Cleared because the caller may pass a list that still holds ids from an earlier call.
    dead.clear();  // none of them was ever known alive
    return ozu::sOk;
}

result_t ApplicationControl::GetApplicationIdList(app_control_ui::ApplicationIdList& ids) const {
    ids.clear();
    return ozu::sOk;
}

result_t ApplicationControl::GetApplicationInfoByIdList(const app_control_ui::ApplicationIdConstRange& ids,
                                                        app_control_ui::ApplicationList& list) const {
    list.clear();
    // An empty request is met in full by an empty list; with even one id the answer is not found,
    // as for a single id.
    return ids.empty() ? ozu::sOk : ozu::eNotFound;
}

result_t ApplicationControl::IsStartupInfoInitialized() const {
    return ozu::sFalse;
}

result_t ApplicationControl::CategorizeApplicationByPath(ozu::types::cstr16_t,
                                                         app_control_ui::CategorizationResult&) const {
    return ozu::eNotFound;
}

CategoriesManager::CategoriesManager(std::string path) : m_path(std::move(path)) {}

result_t CategoriesManager::PutCategories(std::uint64_t revision,
                                          const qel::CustomCategoriesList& categories) {
    // The order of the appends is the file format: mark, revision, list. A change here needs the
    // same change in GetCategories and a new mark, or older files would be decoded wrongly.
    std::vector<std::uint8_t> bytes(kMagic, kMagic + kMagicSize);
    result_t result = transport::EncodePlainValue(revision, bytes);
    if (OZU_SUCCEEDED(result)) {
        result = transport::EncodePlainValue(categories, bytes);
    }
    if (OZU_FAILED(result)) {
        return result;
    }
    std::lock_guard lock(m_mutex);
    // The whole content goes out in one call under the lock, so two writers in this manager cannot
    // mix their bytes. A file created here can be read and written by its owner only.
    return qel::tools::WriteProductFile(
        m_path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
        {.created = 0600});
}

result_t CategoriesManager::GetCategories(std::uint64_t& revision,
                                          app_ctrl::CustomCategoriesList& categories) {
    std::string bytes;
    {
        std::lock_guard lock(m_mutex);
        const result_t read = qel::tools::ReadProductFile(m_path, bytes);
        // A missing file is the normal state before the first PutCategories, so it is a success
        // with an empty result. Other read errors are passed on, so that they are not mistaken for
        // "no categories".
        if (read == ozu::eFileNotFound) {
            revision = 0;
            categories.clear();
            return ozu::sOk;
        }
        if (OZU_FAILED(read)) {
            return read;
        }
    }
    // 8 bytes of mark and 8 of revision make 16; a shorter file is refused before anything in it
    // is compared or copied.
    constexpr std::size_t kHeader = kMagicSize + sizeof(std::uint64_t);
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
        return ozu::eSyntaxError;
    }
    std::uint64_t stored = 0;
    // Copied as raw bytes because the text buffer need not be aligned for a 64-bit read. This
    // relies on the encoder writing the revision as exactly eight bytes in this machine's order.
    std::memcpy(&stored, bytes.data() + kMagicSize, sizeof stored);
    app_ctrl::CustomCategoriesList list;
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (OZU_FAILED(transport::DecodePlainValue(begin + kHeader, begin + bytes.size(), list))) {
        return ozu::eSyntaxError;
    }
    // The outputs are set after the list has decoded, so a damaged file leaves the caller's values
    // as they were.
    revision = stored;
    categories = std::move(list);
    return ozu::sOk;
}

std::string CategoriesPath() {
    return qel::install::kCustomCategoriesStore.c_str();
}

// The object implements two interfaces; the cast settles through which of them it is handed out as
// IObject.
result_t CreateApplicationControl(ozu::IObject** out) {
    *out = static_cast<app_control_ui::IApplicationInfoProvider*>(
        new ozu::Object<ApplicationControl, ozu::SimpleObjectFactory>());
    return ozu::sOk;
}

result_t CreateCategoriesManager(std::string path, qel::ICategoriesManager** out) {
    *out = new ozu::Object<CategoriesManager, ozu::SimpleObjectFactory>(std::move(path));
    return ozu::sOk;
}

}  // namespace platform
