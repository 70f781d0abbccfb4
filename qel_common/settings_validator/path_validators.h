#pragma once

// Validators of path settings: one scan or exclusion path with its kind of storage, mask lists, a
// path with its masks, the application's two exclusion lists, a trusted program and an absolute
// path that must exist. Each appends one message per fault to the caller's list (never removing
// any) and answers 0 (accepted), 1 (accepted, with messages in the list) or a negative result
// (refused). The tracer may be null; the validator holds a reference on it while it runs. Stateless:
// any thread may validate, each with its own message list.

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/trace/trace.h"
#include "qel_common/settings/scan_scope.h"
#include "qel_common/settings/trusted_program.h"
#include "qel_common/settings_tools/validation_messages.h"
#include "qel_common/tools/path_info/path_info.h"

namespace qel::validators {

// Parses `path` and asks `filter` whether its kind of storage is allowed here. A text that does not
// parse gives its own message and eFail; a kind the filter refuses gives message 819 and
// eInvalidArgument. A local path without "*" that cannot be examined (lstat) gives message 458 and
// sFalse when checkExistence is set: a missing path is only a warning. Any exception, an empty
// filter included, becomes message 369 and eFail.
result_t ValidatePath(ozu::ITracer* tracer, const qel::NativePath& path, const FilesystemInfoFilter& filter,
                      ValidationMessages& messages, bool checkExistence);

// Refuses, at the first bad one, a mask that is empty, holds "/" or is not a valid mask, with
// message `Id` (IncorrectAreaMask1 or IncorrectExclusionMask1) and eFail; the masks after it are not
// examined.
template <Msg Id>
result_t ValidateAreaMasks(ozu::ITracer* tracer, const qel::settings::Masks& masks,
                           ValidationMessages& messages);
extern template result_t ValidateAreaMasks<Msg::IncorrectAreaMask1>(ozu::ITracer*,
                                                                    const qel::settings::Masks&,
                                                                    ValidationMessages&);
extern template result_t ValidateAreaMasks<Msg::IncorrectExclusionMask1>(ozu::ITracer*,
                                                                         const qel::settings::Masks&,
                                                                         ValidationMessages&);

result_t ValidateExcludeMasks(ozu::ITracer* tracer, const qel::settings::Masks& masks,
                              ValidationMessages& messages);

// ValidatePath with the existence check, then the masks as scan area masks. Ends with sFalse
// whenever the list holds any message, also one that was there before the call.
result_t ValidatePathAndMasks(ozu::ITracer* tracer, const qel::NativePath& path,
                              const qel::settings::Masks& masks, const FilesystemInfoFilter& filter,
                              ValidationMessages& messages);

// The excluded mount points, then the programs excluded from memory scans, each as a path of a
// local or mounted file system, without the existence check; the first refusal ends the check.
result_t ValidateExcludes(ozu::ITracer* tracer, const qel::settings::Masks& excludedMountPoints,
                          const qel::settings::Masks& memScanExcludedProgramPaths,
                          ValidationMessages& messages);

// The program path must be absolute (message 673 under "ProgramPath", eFail); it is not looked up.
// Any exception becomes message 369 and eFail.
result_t ValidateTrustedProgram(ozu::ITracer* tracer, const qel::settings::TrustedProgram& program,
                                ValidationMessages& messages);

// A folder or file setting that must name an existing object: an empty or relative path gives
// message 673, one that cannot be examined (lstat) message 457, and both write eFail into `result`;
// a path with "*" is not looked up. `result` is left alone when the path is accepted.
void ValidateExistingAbsolutePath(const char* name, const qel::NativePath& path, ValidationMessages& messages,
                                  result_t& result);
// The same for a UTF-16 path, looked up by its UTF-8 form.
void ValidateExistingAbsolutePath(const char* name, const ozu::types::string16_t& path,
                                  ValidationMessages& messages, result_t& result);

}  // namespace qel::validators
