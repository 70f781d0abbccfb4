/*
 * Runs *at calls on paths of any length: AtCall has LongPath reduce the path to a directory and a
 * remaining name, then hands both to the call. Checks, removals and the tree walk build on that.
 * RecursiveDirectoryIterator keeps a stack of open DirectoryEnumerator streams, which lets a tree
 * be removed from its deepest entries up. Failed system calls become result_t values through
 * errno, which has to be read before another call can change it.
 */
#include "ozu/fs/filesystem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace ozu::filesystem {

namespace {

result_t LastError() noexcept {
    return ResultFromErrno(errno);
}

bool IsDotOrDotDot(const char* name) noexcept {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// An *at call on a prepared path: 0, or the errno of the preparation or of the call.
template <class Call>
result_t AtCall(const char* path, Call&& call) noexcept {
    // `prepared` must live until the call returns, since its destructor closes the directory the
    // call is relative to. Up to 4095 bytes nothing is opened, and the call gets AT_FDCWD and the
    // whole path.
    detail::LongPath prepared;
    if (const result_t r = prepared.Open(path); OZU_FAILED(r)) {
        return r;
    }
    return call(prepared.Directory(), prepared.Name()) == 0 ? sOk : LastError();
}

bool IsDirectoryOrLinkToOne(const char* path) noexcept {
    struct stat st {};
    if (OZU_FAILED(LStat(path, &st))) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        return true;
    }
    return S_ISLNK(st.st_mode) &&
           AtCall(path, [&](int dir, const char* name) { return ::fstatat(dir, name, &st, 0); }) == sOk &&
           S_ISDIR(st.st_mode);
}

ozu::types::string8_t Joined(const ozu::types::string8_t& directory, const char* name) {
    ozu::types::string8_t full(directory);
    full.append(name, std::strlen(name));
    return full;
}

}  // namespace

namespace detail {

result_t LongPath::Open(const char* path) noexcept {
    if (m_walk.Open(path, std::strlen(path)) == 0) {
        return sOk;
    }
    // A 4095-byte window without "/" holds a name too long to exist, so it counts as not found,
    // and callers that probe for existence get a plain "no".
    return m_walk.HadWindowWithoutSeparator() ? eFileNotFound : LastError();
}

result_t DirectoryEnumerator::Open(const char* path) {
    Close();
    m_path.assign(path, std::strlen(path));
    // The working directory is named "./" so that names appended to the path stay relative to it.
    if (m_path.size() == 0) {
        m_path.append("./", 2);
    }
    LongPath prepared;
    if (const result_t r = prepared.Open(m_path.c_str()); OZU_FAILED(r)) {
        return r;
    }
    UniqueFd fd(::openat(prepared.Directory(), prepared.Name(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return LastError();
    }
    // fdopendir takes the descriptor over only on success; until the Release below, `fd` still
    // closes it on the failure path.
    m_stream = ::fdopendir(fd.Get());
    if (m_stream == nullptr) {
        return LastError();
    }
    fd.Release();  // the stream's now
    const result_t r = Advance();
    if (r != sOk) {
        Close();
        return r == sFalse ? eNotFound : r;
    }
    // Joined adds no separator of its own, so the path must end in "/": "dir" becomes "dir/" and
    // its entry "x" gives "dir/x".
    if (m_path.c_str()[m_path.size() - 1] != '/') {
        m_path.append("/", 1);
    }
    return sOk;
}

result_t DirectoryEnumerator::Advance() noexcept {
    // readdir returns null both at the end and on failure and sets errno only on failure, so a
    // stale value here would turn the end into an error.
    errno = 0;
    m_entry = ::readdir(m_stream);
    if (m_entry != nullptr) {
        return sOk;
    }
    return errno == 0 ? sFalse : LastError();
}

void DirectoryEnumerator::Close() noexcept {
    if (m_stream != nullptr) {
        ::closedir(m_stream);
        m_stream = nullptr;
    }
    m_entry = nullptr;
}

RecursiveDirectoryIterator::~RecursiveDirectoryIterator() {
    while (!m_stack.empty()) {
        Pop();
    }
}

result_t RecursiveDirectoryIterator::Push(const ozu::types::string8_t& path) {
    auto* enumerator = new DirectoryEnumerator;
    const result_t r = enumerator->Open(path.c_str());
    if (OZU_FAILED(r)) {
        delete enumerator;
        return r;
    }
    try {
        // Pop later returns this path as it was given. The stack holds raw pointers, so a throw
        // here must free the enumerator.
        m_stack.emplace_back(enumerator, path);
    } catch (...) {
        delete enumerator;
        throw;
    }
    ++m_depth;
    return sOk;
}

result_t RecursiveDirectoryIterator::Start(const char* path) {
    return Push(ozu::types::string8_t(path));
}

bool RecursiveDirectoryIterator::Descend() {
    const DirectoryEnumerator* top = Top();
    if (top == nullptr || top->Entry() == nullptr) {
        return false;
    }
    const char* name = top->Entry()->d_name;
    const ozu::types::string8_t full = Joined(top->Path(), name);
    struct stat st {};
    // Entering "." would push the same directory again without end, and ".." would lead out of the
    // tree. LStat keeps links from being entered.
    if (OZU_FAILED(LStat(full.c_str(), &st)) || !S_ISDIR(st.st_mode) || IsDotOrDotDot(name)) {
        return false;
    }
    return OZU_SUCCEEDED(Push(full));
}

ozu::types::string8_t RecursiveDirectoryIterator::CurrentPath() const {
    return m_stack.empty() ? ozu::types::string8_t() : m_stack.back().second;
}

ozu::types::string8_t RecursiveDirectoryIterator::Pop() {
    auto [enumerator, path] = std::move(m_stack.back());
    m_stack.pop_back();
    --m_depth;
    delete enumerator;
    return std::move(path);
}

void AppendPath(ozu::types::string8_t& path, const ozu::types::string8_t& name) {
    if (name.size() == 0) {
        return;
    }
    // With one string as both arguments, the added "/" would also show up in `name`; the copy
    // makes "ab" become "ab/ab" and not "ab/ab/".
    if (&path == &name) {
        const std::string copy(name.c_str(), name.size());
        AppendPath(path, ozu::types::string8_t(copy.c_str()));
        return;
    }
    if (path.size() != 0 && path.c_str()[path.size() - 1] != '/') {
        path.append("/", 1);
    }
    path.append(name.c_str(), name.size());
}

}  // namespace detail

result_t LStat(const char* path, struct stat* out) noexcept {
    return AtCall(path,
                  [&](int dir, const char* name) { return ::fstatat(dir, name, out, AT_SYMLINK_NOFOLLOW); });
}

result_t RemoveFile(const char* path) noexcept {
    return AtCall(path, [](int dir, const char* name) { return ::unlinkat(dir, name, 0); });
}

result_t RemoveDirectory(const char* path) noexcept {
    return AtCall(path, [](int dir, const char* name) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}

result_t IsExists(const char* path) noexcept {
    struct stat st {};
    return LStat(path, &st);
}

result_t IsDirectory(const char* path) noexcept {
    struct stat st {};
    const result_t r = LStat(path, &st);
    if (OZU_FAILED(r)) {
        return r;
    }
    return S_ISDIR(st.st_mode) ? sOk : sFalse;
}

result_t CreateDirectoryRecursively(ozu::types::string8_t& directory) {
    // Cuts are made in a copy, so the caller's text is never seen half-cut.
    std::string text(directory.c_str(), directory.size());
    auto prefix = [&](size_t end) { return std::string(text, 0, end); };

    // Walk up to the longest prefix that exists.
    size_t p = text.size();
    bool found = false;
    for (;;) {
        struct stat st {};
        const result_t r = LStat(prefix(p).c_str(), &st);
        if (OZU_SUCCEEDED(r)) {
            found = true;
            break;
        }
        if (r != eFileNotFound && r != ePathNotFound) {
            return r;
        }
        // The test for zero keeps p - 1 from wrapping. A slash at 0 is the root, which needs no
        // creating.
        const size_t slash = p == 0 ? std::string::npos : text.rfind('/', p - 1);
        if (slash == std::string::npos || slash == 0) {
            p = 0;
            break;
        }
        p = slash;
        if (p >= 2 && text[p - 1] == '/') {
            --p;
        }
    }
    if (found && !IsDirectoryOrLinkToOne(prefix(p).c_str())) {
        return eInvalidPathName;
    }

    // Walk down, creating each missing component.
    while (p < text.size()) {
        while (p < text.size() && text[p] == '/') {
            ++p;
        }
        if (p == text.size()) {
            break;
        }
        p = std::min(text.find('/', p), text.size());
        const std::string made = prefix(p);
        struct stat st {};
        // A component can appear during the walk: for "x/../y" with "x" missing, making "x" brings
        // "x/.." into being.
        if (OZU_SUCCEEDED(LStat(made.c_str(), &st)) && S_ISDIR(st.st_mode)) {
            continue;
        }
        if (::mkdir(made.c_str(), 0777) != 0) {
            const result_t r = LastError();
            // Another process may have created it meanwhile.
            if (r != eAlreadyExists || IsDirectory(made.c_str()) != sOk) {
                return r;
            }
        }
    }
    return sOk;
}

result_t RemoveDirectoryRecursively(const ozu::types::string8_t& directory) {
    if (directory.size() == 0) {
        // "" is the working directory: never remove it by accident of an unset value.
        return eInvalidArgument;
    }
    const char* root = directory.c_str();
    struct stat st {};
    // Opening a link would follow it and empty its target, so it is dealt with before the walk
    // starts.
    if (OZU_SUCCEEDED(LStat(root, &st)) && S_ISLNK(st.st_mode)) {
        return RemoveFile(root);
    }
    detail::RecursiveDirectoryIterator it;
    if (const result_t r = it.Start(root); OZU_FAILED(r)) {
        return r;
    }
    // Goes down through first entries as far as possible; from here on each round starts with a
    // current entry in the top directory.
    while (it.Descend()) {
    }
    for (;;) {
        const detail::DirectoryEnumerator* top = it.Top();
        const ozu::types::string8_t full = Joined(top->Path(), top->Entry()->d_name);
        if (const result_t r = LStat(full.c_str(), &st); OZU_FAILED(r)) {
            return r;
        }
        // A failed removal is not reported here; a file that stays makes the removal of its
        // directory fail, and so on up to `root`, whose result is returned.
        if (!S_ISDIR(st.st_mode)) {
            RemoveFile(full.c_str());
        }
        for (;;) {
            const result_t r = it.Top()->Advance();
            if (r == sOk) {
                while (it.Descend()) {
                }
                break;
            }
            if (r != sFalse) {
                return RemoveDirectory(root);
            }
            // Pop leaves the parent on top with the finished directory still its current entry, so
            // after the removal the loop advances the parent.
            const ozu::types::string8_t finished = it.Pop();
            if (it.Depth() == 0) {
                return RemoveDirectory(root);
            }
            RemoveDirectory(finished.c_str());
        }
    }
}

}  // namespace ozu::filesystem
