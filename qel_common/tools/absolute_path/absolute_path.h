#pragma once

// The working directory, and paths made absolute and normalised by their text alone, for the paths
// that users type. Stateless; any thread (the working directory is the process's).

#include <string>

#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"

namespace qel::tools {

// Appends the working directory to `directory`: sOk, or the result of getcwd's errno (ResultFromErrno)
// with `directory` as it was. The UTF-16 form decodes the directory as UTF-8.
result_t GetCurrentDirectory(std::string& directory);
result_t GetCurrentDirectory(ozu::types::string16_t& directory);

// Makes a path typed on the command line absolute and normalised in place, by its text alone: a
// relative path gets the working directory in front; empty and "." components go, ".." removes the
// component before it (none above the root), no "/" is left at the end, and the root is "/". Links
// are not followed and nothing else is looked up. sOk; eInvalidPathName for an empty path and the
// result of GetCurrentDirectory, each with `path` as it was.
result_t GetAbsolutePath(std::string& path);
result_t GetAbsolutePath(ozu::types::string16_t& path);

}  // namespace qel::tools
