/*
 * Decides whether an object is left out of scanning, going from the cheapest test to the dearest.
 * MatchExclude first looks at the kind of object, then asks the engine's matcher, and last, only
 * when a verdict names a threat, compares that name with the masks in the settings of the scanning
 * task. The first test that excludes ends the search. FinalConstruct must have succeeded before
 * any question or rule-list call, since the interfaces it fetches are used without a null check.
 */
#include "product_bl/exclude_manager/excludemanager/exclude_manager.h"

#include <sys/stat.h>

#include <string_view>

#include "ozu/text/convert.h"
#include "qel_common/task_manager/task_manager.h"
#include "qel_common/tools/excluded_threats/excluded_threats.h"
#include "qel_common/tools/fs_process/fs_process.h"
#include "qel_common/tools/long_path/long_path.h"
#include "qel_common/tools/masks/masks.h"
#include "qel_common/types/enum_names.h"

namespace qel {
namespace {

using types::FileObjectType;

// The name of the on-access task as the platform calls it.
const ozu::types::string16_t& OnAccessTaskName() {
    // A function-local static exists from its first use, whichever source file is initialised
    // first; the reference below forces that first use during start-up.
    static const ozu::types::string16_t name(u"oas");
    return name;
}
// Made before any component exists.
[[maybe_unused]] const ozu::types::string16_t& g_onAccessTaskName = OnAccessTaskName();

// Every object of a scan is asked about: its lines are kept out of the detailed trace, which would
// otherwise take several lines an object.
constexpr auto kObjectTrace = ozu::eTracePrint;

// What the kind of an object alone tells of scanning it, from what the engine knows of it. An empty
// file cannot be told before it is read: the engine leaves it unscanned itself.
tools::ObjectKindRestriction KindRestrictionOf(const exclude::object_facts_t& facts) {
    // Comes before the type, so that even a regular file on a pseudo file system is restricted.
    if (facts.pseudoFileSystem) {
        return tools::ObjectKindRestriction::PseudoFileSystem;
    }
    switch (tools::FileTypeFromMode(facts.fileType)) {
        case FileObjectType::BlockDevice:
            // Kept apart from the other special files because MatchExclude lets block devices go
            // on to the rules, while the others are excluded at once.
            return tools::ObjectKindRestriction::BlockDevice;
        case FileObjectType::CharacterDevice:
        case FileObjectType::NamedPipe:
        case FileObjectType::Socket:
            return tools::ObjectKindRestriction::OtherSpecialFile;
        default:
            return tools::ObjectKindRestriction::None;
    }
}

}  // namespace

ExcludeManager::ExcludeManager(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
}

// Asks the same class for two interfaces, the second only when the first was obtained, and returns
// the first failure.
result_t ExcludeManager::FinalConstruct() {
    result_t result = OZU_TRACE_CHECK_RESULT(
        GetTracer(), ozu::GetInterface(GetServiceLocator(), exclude::files::eCLSID, m_fileMatch.Ref()),
        "Cannot get exclude::IFileMatch");
    if (OZU_SUCCEEDED(result)) {
        result = OZU_TRACE_CHECK_RESULT(
            GetTracer(),
            ozu::GetInterface(GetServiceLocator(), exclude::files::eCLSID, m_fileMatchRules.Ref()),
            "Cannot get exclude::IFileMatchRules");
    }
    return result;
}

void ExcludeManager::FinalRelease() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    // Matching and rule-list calls use these pointers without a lock, so none may still be running
    // here.
    m_fileMatch.reset();
    m_fileMatchRules.reset();
}

result_t ExcludeManager::MatchExclude(const exclude::match_params_t& params, ozu::bool_t& excluded) {
    // Declared outside the try block so that the handler can trace it; it is still empty there if
    // the failure came before the path was obtained.
    std::string path;
    try {
        OZU_TRACE(GetTracer(), kObjectTrace,
                  __PRETTY_FUNCTION__ << " path: " << ozu::types::string16_t(params.path, params.pathLength)
                                      << ", verdict: "
                                      << (params.verdict ? ozu::types::string16_t(params.verdict)
                                                         : ozu::types::string16_t(u"(null)"))
                                      << ", task id: " << params.taskId << ", task name: "
                                      << (params.taskName ? ozu::types::string16_t(params.taskName)
                                                          : ozu::types::string16_t(u"(null)")));
        const exclude::object_facts_t* facts = params.facts;
        // The native bytes are used as they are when the engine supplies them, which saves a
        // conversion from UTF-16. Both forms are taken by length, not up to a terminator.
        if (facts != nullptr && facts->nativePath != nullptr) {
            path.assign(facts->nativePath, facts->nativePathLength);
        } else {
            path = ozu::text::Utf16ToUtf8<std::string>(params.path, params.pathLength);
        }

        // With facts from the engine the path is not examined again. EmptyFile can come only from
        // the other branch, since KindRestrictionOf does not return it.
        switch (facts != nullptr ? KindRestrictionOf(*facts)
                                 : tools::GetObjectKindRestriction(GetTracer(), path)) {
            case tools::ObjectKindRestriction::PseudoFileSystem:
            case tools::ObjectKindRestriction::OtherSpecialFile:
            case tools::ObjectKindRestriction::EmptyFile:
                excluded = 1;
                return ozu::sOk;
            case tools::ObjectKindRestriction::BlockDevice:
            case tools::ObjectKindRestriction::None:
                break;
        }

        // Must be set before the branch: the on-access case skips the matcher, and nothing else
        // would clear the caller's value.
        excluded = 0;
        // Compares the text, not the pointer. For task "oas", "/home/a.txt" skips the matcher,
        // while "/tmp/a.zip//b.txt" contains "//" and is put to it. Other tasks ask the matcher
        // for both.
        if (params.taskName != nullptr && params.taskName == std::u16string_view(OnAccessTaskName().view()) &&
            path.find("//") == std::string::npos) {
            OZU_TRACE(GetTracer(), kObjectTrace, "Skip IFileMatch::MatchExclude call for OAS path: " << path);
        } else {
            const result_t result = OZU_TRACE_CHECK_RESULT(
                GetTracer(), m_fileMatch->MatchExclude(params, excluded), "Calling MatchExclude failed");
            // Unlike a failed threat-name lookup further down, a matcher failure is handed to the
            // caller.
            if (OZU_FAILED(result)) {
                return result;
            }
            if (excluded) {
                OZU_TRACE(GetTracer(), kObjectTrace, "Path excluded from scanning: " << path);
                return ozu::sOk;
            }
        }

        // Without a verdict the name stays empty and the task lookup below is skipped.
        const ozu::types::string8_t threatName =
            params.verdict != nullptr ? ozu::text::Utf16ToNative(ozu::types::string16_t(params.verdict))
                                      : ozu::types::string8_t();
        // Only sOk excludes. Both sFalse and a failure, such as an unknown task id, fall through
        // to "not excluded", so a lookup that fails does not keep an object from being scanned.
        if (!threatName.empty() && IsExcludedByThreatName(threatName, params.taskId) == ozu::sOk) {
            excluded = 1;
            return ozu::sOk;
        }
        OZU_TRACE(GetTracer(), kObjectTrace, "Path not excluded from scanning: " << path);
        return ozu::sOk;
    } catch (...) {
        // Turns whatever was thrown, including by the string conversions, into a result, so no
        // exception leaves through the interface.
        OZU_TRACE(GetTracer(), ozu::eTraceError, "Failed to process path: " << path);
        return ozu::eFail;
    }
}

result_t ExcludeManager::MatchExclude(const exclude::match_params_t& params, ozu::IObject*,
                                      ozu::bool_t& excluded) {
    OZU_TRACE_FUNCTION(GetTracer(), kObjectTrace);
    return MatchExclude(params, excluded);
}

result_t ExcludeManager::SetExcludeList(const exclude::detect_vec& rules) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return m_fileMatchRules->SetExcludeList(rules);
}

result_t ExcludeManager::GetExcludeList(exclude::detect_vec& rules) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    return m_fileMatchRules->GetExcludeList(rules);
}

// Goes from the task id to the task's settings and on to its list of threat masks, returning the
// first failure on the way. A caller has to compare with sOk: testing for failure alone would not
// tell a match from sFalse.
result_t ExcludeManager::IsExcludedByThreatName(const ozu::types::string8_t& threatName,
                                                std::uint32_t taskId) {
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Checking for exclusion by threat name " << threatName);
    ozu::objptr_t<ITaskInfoProvider> taskInfoProvider;
    result_t result =
        OZU_TRACE_CHECK_RESULT(GetTracer(), ozu::GetInterface(GetServiceLocator(), taskInfoProvider.Ref()),
                               "Cannot get ITaskInfoProvider interface");
    if (OZU_FAILED(result)) {
        return result;
    }
    core::TaskInfo info;
    result = OZU_TRACE_CHECK_RESULT(GetTracer(), taskInfoProvider->GetTaskInfoByVantorId(taskId, info),
                                    "Cannot get task info for vantor id " << taskId);
    if (OZU_FAILED(result)) {
        return result;
    }
    bool useExcludeThreats = false;
    ozu::types::vector_t<ozu::types::string8_t> excludedThreats;
    result = OZU_TRACE_CHECK_RESULT(
        GetTracer(),
        tools::GetExcludedThreatsFromSettings(GetTracer(), info.settings, useExcludeThreats, excludedThreats),
        "Cannot get excluded threats");
    if (OZU_FAILED(result)) {
        return result;
    }
    // The masks count only while the task's switch is on; with it off, a matching name still gives
    // sFalse.
    if (useExcludeThreats && tools::MatchesAnyMask(threatName, excludedThreats)) {
        OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Threat is excluded");
        return ozu::sOk;
    }
    OZU_TRACE(GetTracer(), ozu::eTraceDebug, "Threat isn't excluded");
    return ozu::sFalse;
}

}  // namespace qel
