/*
 * Turns paths into absolute, normalised ones by text alone, for UTF-8 and UTF-16 strings alike.
 * Both GetAbsolutePath forms reject an empty path, fetch the working directory only for a relative
 * one, and hand the two texts to one shared template. The caller's path is assigned last, so an
 * error leaves it untouched.
 */
#include "qel_common/tools/absolute_path/absolute_path.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "ozu/text/convert.h"

namespace qel::tools {

namespace {

// The working directory's bytes: sOk, or the result of getcwd's errno.
result_t WorkingDirectory(std::string& directory) {
    // The size includes the terminating null; getcwd fails for a longer directory, and that errno
    // becomes the result.
    char buffer[4096];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) {
        return ozu::ResultFromErrno(errno);
    }
    directory = buffer;
    return ozu::sOk;
}

// The absolute path of `path` below `directory` (used for a relative path only), lexically normalised.
template <class CharT>
std::basic_string<CharT> Normalise(std::basic_string_view<CharT> directory,
                                   std::basic_string_view<CharT> path) {
    std::basic_string<CharT> whole;
    // front() needs a non-empty path, which both callers ensure.
    if (path.front() != CharT('/')) {
        whole.append(directory);
        whole.push_back(CharT('/'));
    }
    whole.append(path);
    // These views point into whole, which must not change or go away until the result is built.
    std::vector<std::basic_string_view<CharT>> kept;
    const std::basic_string_view<CharT> text(whole);
    // Without a further slash, end becomes the text's size and start passes it, which ends the
    // loop. "/a//b/../c" yields "", "a", "", "b", ".." and "c", of which "a" and "c" are kept,
    // giving "/a/c".
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(CharT('/'), start), text.size());
        const std::basic_string_view<CharT> component = text.substr(start, end - start);
        const bool dot = component.size() == 1 && component[0] == CharT('.');
        const bool dots = component.size() == 2 && component[0] == CharT('.') && component[1] == CharT('.');
        if (dots) {
            // At the root there is nothing to remove, so "/../a" becomes "/a".
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (!component.empty() && !dot) {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::basic_string<CharT> normalised;
    for (const auto component : kept) {
        normalised.push_back(CharT('/'));
        normalised.append(component);
    }
    // Nothing is left of a path such as "/a/..", and the root needs its slash.
    if (normalised.empty()) {
        normalised.push_back(CharT('/'));
    }
    return normalised;
}

}  // namespace

result_t GetCurrentDirectory(std::string& directory) {
    // Read into a local first, so that directory is extended only on success.
    std::string working;
    const result_t result = WorkingDirectory(working);
    if (OZU_SUCCEEDED(result)) {
        directory.append(working);
    }
    return result;
}

result_t GetCurrentDirectory(ozu::types::string16_t& directory) {
    std::string working;
    const result_t result = WorkingDirectory(working);
    if (OZU_FAILED(result)) {
        return result;
    }
    return ozu::text::Utf8ToUtf16({working.data(), working.data() + working.size()}, directory,
                                  directory.size());
}

result_t GetAbsolutePath(std::string& path) {
    if (path.empty()) {
        return ozu::eInvalidPathName;
    }
    std::string directory;
    if (path.front() != '/') {
        if (const result_t result = GetCurrentDirectory(directory); OZU_FAILED(result)) {
            return result;
        }
    }
    // The template reads path through a view but builds a separate string, so assigning the result
    // back is sound.
    path = Normalise<char>(directory, path);
    return ozu::sOk;
}

result_t GetAbsolutePath(ozu::types::string16_t& path) {
    if (path.empty()) {
        return ozu::eInvalidPathName;
    }
    ozu::types::string16_t directory;
    if (path.view().front() != u'/') {
        if (const result_t result = GetCurrentDirectory(directory); OZU_FAILED(result)) {
            return result;
        }
    }
    const std::u16string normalised = Normalise<char16_t>(directory.view(), path.view());
    path = ozu::types::string16_t(normalised.data(), normalised.size());
    return ozu::sOk;
}

}  // namespace qel::tools
