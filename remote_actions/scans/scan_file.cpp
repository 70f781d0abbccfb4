/*
 * Checks the command line locally before asking the service for a task, so a wrong path or action
 * costs no scan. Exec tests the number of paths, then the action, then each path, and the first
 * failure decides which exception the user sees. The factory then fills m_task, RunTask sees it
 * through, and the statistics give both the text and the result code.
 */
#include "remote_actions/scans/scan_file.h"

#include <sys/stat.h>

#include <sstream>
#include <utility>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/fs/filesystem.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/types/enum_names.h"

namespace qel::remote_actions {
namespace {

// A list of as many paths is refused.
constexpr std::size_t kMaxPaths = 100;

}  // namespace

ScanFile::ScanFile(ozu::IServiceLocator* locator) : ScanCommand(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

void ScanFile::SetPathList(std::vector<std::string>&& paths) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_paths = std::move(paths);
}

void ScanFile::SetAction(const std::string& action) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    m_action = action;
}

CommandResult ScanFile::Exec(ozu::IServiceLocator* remote) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // 99 paths pass and 100 do not. Counting first spares an oversized list the file system check
    // of each path.
    if (m_paths.size() >= kMaxPaths) {
        throw InvalidSyntaxException(TrFormat(Msg::NumberOfPathMustBeLessThanMax1, 0, kMaxPaths));
    }
    // Stays without a value when no action was typed, which is how the factory is told that none
    // was chosen.
    ozu::optional_t<types::Action::Type> action;
    if (!m_action.empty()) {
        // The first row of that name, letter case aside: "cure" is 0 as "DISINFECT" is.
        const auto* row = types::GetEnumNameTables().Get(types::EnumId::Action).Find(m_action);
        if (row == nullptr) {
            // The typed name goes back to the terminal, so its control characters are escaped
            // first; the paths below are treated alike.
            throw InvalidSettingsException(
                TrFormat(Msg::UnknownOption2, 0, "--action", tools::EscapeControlCharacters(m_action)));
        }
        action = static_cast<types::Action::Type>(row->value);
    }
    ozu::types::vector_t<NativePath> paths;
    for (const std::string& path : m_paths) {
        // The name itself must exist: a dangling link is scanned as the link it is.
        struct stat status {};
        if (OZU_FAILED(ozu::filesystem::LStat(path.c_str(), &status))) {
            OZU_TRACE(GetTracer(), ozu::eTraceError, "path '" << path << "' doesn't exist");
            throw InvalidPathException(TrFormat(Msg::InvalidPath1, 0, tools::EscapeControlCharacters(path)));
        }
        paths.push_back(NativePath(path.data(), path.size()));
    }

    ozu::objptr_t<IQelScanFileFactory> factory;
    OZU_CHECK_RESULT(ozu::GetInterface(remote, factory.Ref()), "Cannot get interface IQelScanFileFactory");
    if (const result_t created = factory->CreateScanFile({}, paths, action, m_task.Ref(), {});
        OZU_FAILED(created)) {
        ThrowCreationRefused(created);
    }
    // The returned code is not needed: a failed start has already thrown, and the command's code
    // comes from the statistics. An interrupted scan takes the same way.
    RunTask(remote);
    OZU_CHECK_RESULT(m_task->GetStatistics(m_statistics), "Cannot get statistics for scan file task");
    CommandResult result;
    std::ostringstream text;
    ShowStatistics(text, result.code);
    result.text = text.str();
    return result;
}

// A failing code throws, including the one for a task that is no longer in a state to be stopped,
// which ScanContainer lets pass.
void ScanFile::StopRefused(result_t result) const {
    OZU_CHECK_RESULT(result, "Cannot stop scan file task");
}

}  // namespace qel::remote_actions
