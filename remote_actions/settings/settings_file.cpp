/*
 * Checks that a path names a regular file, then lets the text or the JSON loader append its
 * changes to the caller's list. Both failures throw the caller's choice of exception type.
 */
#include "remote_actions/settings/settings_file.h"

#include <sys/stat.h>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/fs/filesystem.h"
#include "qel_common/settings_tools/settings_text.h"
#include "qel_common/settings_tools_json/settings_tools_json.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::remote_actions {

template <class Error>
void LoadSettingsFile(ozu::IServiceLocator* locator, const NativePath& file, bool json,
                      settings::SettingsChangeList& changes) {
    // The status of the name itself: a symbolic link, even to a file, is no settings file.
    struct stat status {};
    // The order matters: an empty path skips the system call, and the mode is read only once LStat
    // has filled the status. Directories, pipes and devices are refused here, before a loader
    // opens them.
    if (file.empty() || OZU_FAILED(ozu::filesystem::LStat(file.c_str(), &status)) ||
        !S_ISREG(status.st_mode)) {
        throw Error(TranslationInnards::Tr(Msg::FileDoesNotExist, 0));
    }
    const result_t loaded = json ? tools::json::LoadChangeListJson(locator, file, changes)
                                 : tools::LoadChangeList(locator, file, changes);
    if (OZU_FAILED(loaded)) {
        // The path is user input, so its control characters are escaped before the message can
        // reach a terminal.
        throw Error(TrFormat(Msg::CannotReadFromSettingsFile1, 0,
                             tools::EscapeControlCharacters({file.data(), file.size()})));
    }
}

// The template's body is visible only here, so each error type in use needs its own instantiation;
// another type would compile but not link.
template void LoadSettingsFile<InvalidSettingsException>(ozu::IServiceLocator*, const NativePath&, bool,
                                                         settings::SettingsChangeList&);
template void LoadSettingsFile<InvalidScheduleException>(ozu::IServiceLocator*, const NativePath&, bool,
                                                         settings::SettingsChangeList&);

void ThrowSettingsFileTooLarge(const NativePath& file) {
    // The transport's largest frame.
    static constexpr char kMaxRequest[] = "16 MiB";
    throw InvalidSettingsException(TrFormat(Msg::SettingIsTooLongAllowedSize2, 0,
                                            tools::EscapeControlCharacters({file.data(), file.size()}),
                                            std::string(kMaxRequest)));
}

}  // namespace qel::remote_actions
