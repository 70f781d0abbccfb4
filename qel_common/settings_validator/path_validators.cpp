/*
 * Checks path settings and mask lists, and turns what it finds into messages in the caller's list
 * plus a result code. CheckPath does the work for one path in a fixed order: parse, ask the
 * filter, then look the path up. ValidatePath runs it under GuardValidation, and the validators
 * for a path with masks and for the exclusion lists are built on ValidatePath. A missing path
 * yields sFalse, which is a success code, so those callers carry on after it and stop only at a
 * failure.
 */
#include "qel_common/settings_validator/path_validators.h"

#include <sys/stat.h>

#include <exception>
#include <string_view>

#include "ozu/fs/filesystem.h"
#include "ozu/text/convert.h"
#include "qel_common/settings_validator/message_builders.h"
#include "qel_common/settings_validator/path_filters.h"
#include "qel_common/tools/masks/masks.h"

namespace qel::validators {
namespace {

using TracerHold = ozu::objptr_t<ozu::ITracer>;

// The message of each refusal of ParseFilePathInfo; whether it names the path is the message's own.
struct ParseRefusal {
    result_t code;
    Msg message;
    bool withPath;
};

// A parse code without a row here adds no message, although CheckPath still answers eFail, so a
// new refusal of ParseFilePathInfo needs a row to be explained to the user.
constexpr ParseRefusal kParseRefusals[] = {
    {ePathEmpty, Msg::AreaPathIsEmpty, false},
    {ePathNotAbsolute, Msg::IncorrectSettingsPathShouldBeAbsolute1, true},
    {ePathCategoryWithParameter, Msg::FsTypeShouldBeUsedWithoutAnyParameters1, true},
    {ePathTooManyColons, Msg::InvalidSettings1, true},
    {ePathUnknownFilesystemType, Msg::IncorrectFilesystemType1, true},
    {ePathNoFilesystemName, Msg::IncorrectSettingsFilesystemNameShouldBeProvided1, true},
};

void AddParseRefusal(result_t code, const qel::NativePath& path, ValidationMessages& messages) {
    for (const ParseRefusal& refusal : kParseRefusals) {
        if (refusal.code == code) {
            if (refusal.withPath) {
                AddMessage(messages, refusal.message, path);
            } else {
                AddMessage(messages, refusal.message);
            }
            return;
        }
    }
}

// lstat does not follow a final symbolic link, so a dangling link counts as present. Every failure
// counts as absent, including a parent directory that may not be searched.
bool CanExamine(const char* path) noexcept {
    struct stat info {};
    return OZU_SUCCEEDED(ozu::filesystem::LStat(path, &info));
}

// Only "*" counts: "/tmp/a?.txt" has no wildcard here and is looked up literally.
bool HasWildcard(std::string_view path) noexcept {
    return path.find('*') != std::string_view::npos;
}

// The empty test must come first, because front() on an empty view is undefined.
bool IsAbsolute(std::string_view path) noexcept {
    return !path.empty() && path.front() == '/';
}

// The answer of a validator that turns every exception into message 369.
template <typename Check>
result_t GuardValidation(ozu::ITracer* tracer, ValidationMessages& messages, Check&& check) {
    // Messages that the check added before it threw stay in the list, ahead of the general one.
    // Only exceptions derived from std::exception are caught.
    try {
        return check();
    } catch (const std::exception&) {
    }
    AddMessage(messages, Msg::ErrorDuringSettingValidation);
    OZU_TRACE(tracer, ozu::eTraceError, "Error during settings validation");
    return ozu::eFail;
}

result_t CheckPath(ozu::ITracer* tracer, const qel::NativePath& path, const FilesystemInfoFilter& filter,
                   ValidationMessages& messages, bool checkExistence) {
    FilePathInfo info;
    const result_t parsed = ParseFilePathInfo(path, info);
    if (OZU_FAILED(parsed)) {
        AddParseRefusal(parsed, path, messages);
        OZU_TRACE(tracer, ozu::eTraceDebug, "filesystem path did not pass validation");
        return ozu::eFail;
    }
    // The filter reads what the parse wrote into info, so it may run only after a successful
    // parse.
    if (!filter(info)) {
        OZU_TRACE(tracer, ozu::eTraceDebug, "Incorrect setting: '" << path << "' path type is not allowed");
        // A relative path gets the same message through kParseRefusals; only the result code tells
        // the two apart, eFail there and eInvalidArgument here.
        AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute1, path);
        return ozu::eInvalidArgument;
    }
    if (info.type != qel::types::FilesystemType::Local || HasWildcard(path)) {
        return ozu::sOk;
    }
    if (checkExistence && !CanExamine(path.c_str())) {
        AddMessage(messages, Msg::PathDoesNotExist1, path);
        OZU_TRACE(tracer, ozu::eTraceDebug, "path does not exist: '" << path << "'");
        return ozu::sFalse;
    }
    return ozu::sOk;
}

}  // namespace

result_t ValidatePath(ozu::ITracer* tracer, const qel::NativePath& path, const FilesystemInfoFilter& filter,
                      ValidationMessages& messages, bool checkExistence) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    return GuardValidation(tracer, messages,
                           [&] { return CheckPath(tracer, path, filter, messages, checkExistence); });
}

template <Msg Id>
result_t ValidateAreaMasks(ozu::ITracer* tracer, const qel::settings::Masks& masks,
                           ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // There is no guard here, so an exception reaches the caller; ValidatePathAndMasks catches it
    // with its own. An empty list is accepted.
    for (const auto& mask : masks) {
        const std::string_view text = mask;
        if (text.empty() || text.find('/') != std::string_view::npos || !qel::tools::IsValidMask(mask)) {
            AddMessage(messages, Id, mask);
            OZU_TRACE(tracer, ozu::eTraceError, "Invalid mask: '" << mask << "'");
            return ozu::eFail;
        }
    }
    return ozu::sOk;
}

// The template body lives in this source file, so each message Id in use needs an instantiation
// here and its extern declaration in the header; without them a use with another Id fails to link.
template result_t ValidateAreaMasks<Msg::IncorrectAreaMask1>(ozu::ITracer*, const qel::settings::Masks&,
                                                             ValidationMessages&);
template result_t ValidateAreaMasks<Msg::IncorrectExclusionMask1>(ozu::ITracer*, const qel::settings::Masks&,
                                                                  ValidationMessages&);

result_t ValidateExcludeMasks(ozu::ITracer* tracer, const qel::settings::Masks& masks,
                              ValidationMessages& messages) {
    return ValidateAreaMasks<Msg::IncorrectExclusionMask1>(tracer, masks, messages);
}

result_t ValidatePathAndMasks(ozu::ITracer* tracer, const qel::NativePath& path,
                              const qel::settings::Masks& masks, const FilesystemInfoFilter& filter,
                              ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    // ValidatePath has a guard of its own, so an exception there comes back as a plain failure and
    // adds one general message, not two. This outer guard serves the mask check.
    return GuardValidation(tracer, messages, [&]() -> result_t {
        const result_t pathResult =
            OZU_TRACE_CHECK_RESULT(tracer, ValidatePath(tracer, path, filter, messages, true),
                                   "Filesystem path did not pass validation");
        // The code is passed on unchanged, so the caller can still see eInvalidArgument. An sFalse
        // for a missing path goes on, so that mask faults are reported as well.
        if (OZU_FAILED(pathResult)) {
            return pathResult;
        }
        if (OZU_FAILED(OZU_TRACE_CHECK_RESULT(
                tracer, ValidateAreaMasks<Msg::IncorrectAreaMask1>(tracer, masks, messages),
                "Area masks did not pass validation"))) {
            return ozu::eFail;
        }
        // pathResult is not returned on success; the missing-path warning survives as sFalse only
        // through its message in the list.
        return messages.empty() ? ozu::sOk : ozu::sFalse;
    });
}

result_t ValidateExcludes(ozu::ITracer* tracer, const qel::settings::Masks& excludedMountPoints,
                          const qel::settings::Masks& memScanExcludedProgramPaths,
                          ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    const FilesystemInfoFilter filter = ExcludesInfoFilter;
    // The lists are taken by pointer, since an initializer list of the objects themselves would
    // copy both.
    for (const auto* list : {&excludedMountPoints, &memScanExcludedProgramPaths}) {
        for (const auto& path : *list) {
            const result_t result =
                OZU_TRACE_CHECK_RESULT(tracer, ValidatePath(tracer, path, filter, messages, false),
                                       "Filesystem path did not pass validation");
            if (OZU_FAILED(result)) {
                return result;
            }
        }
    }
    return ozu::sOk;
}

result_t ValidateTrustedProgram(ozu::ITracer* tracer, const qel::settings::TrustedProgram& program,
                                ValidationMessages& messages) {
    const TracerHold hold(tracer);
    OZU_TRACE_FUNCTION(tracer, ozu::eTraceDebug);
    return GuardValidation(tracer, messages, [&] {
        // Only the first character is examined, so a path with "*" passes if it starts with a
        // slash.
        if (!IsAbsolute(program.programPath)) {
            AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute2, "ProgramPath",
                       program.programPath);
            return ozu::eFail;
        }
        return ozu::sOk;
    });
}

// Unlike ValidatePath, a missing object is a failure here. The result is only ever lowered to
// eFail, so a caller can pass one variable through several calls and test it at the end.
void ValidateExistingAbsolutePath(const char* name, const qel::NativePath& path, ValidationMessages& messages,
                                  result_t& result) {
    if (!IsAbsolute(path)) {
        AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute2, name, path);
        result = ozu::eFail;
        return;
    }
    if (HasWildcard(path)) {
        return;
    }
    if (!CanExamine(path.c_str())) {
        AddMessage(messages, Msg::PathDoesNotExist2, name, path);
        result = ozu::eFail;
    }
}

void ValidateExistingAbsolutePath(const char* name, const ozu::types::string16_t& path,
                                  ValidationMessages& messages, result_t& result) {
    if (path.empty() || path.view().front() != u'/') {
        AddMessage(messages, Msg::IncorrectSettingsPathShouldBeAbsolute2, name, path);
        result = ozu::eFail;
        return;
    }
    if (path.view().find(u'*') != std::u16string_view::npos) {
        return;
    }
    bool exists = false;
    // The conversion may throw on text it cannot turn into UTF-8; the path then counts as missing
    // and is reported in its UTF-16 form. The temporary string lives until CanExamine returns,
    // which keeps the c_str() pointer valid.
    try {
        exists = CanExamine(ozu::text::Utf16ToUtf8<std::string>(path).c_str());
    } catch (const std::exception&) {
    }
    if (!exists) {
        AddMessage(messages, Msg::PathDoesNotExist2, name, path);
        result = ozu::eFail;
    }
}

}  // namespace qel::validators
