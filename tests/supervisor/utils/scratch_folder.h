#pragma once
// A scratch folder for one test under the temporary folder, removed with everything in it, and the
// whole content of a file.

#include <stdlib.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "supervisor/utils/utils.h"

namespace qel::supervisor {

class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-launcher-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }

    // Writes the file, making its folders.
    Path Write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
        const std::filesystem::path file = m_path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
        return Path(file.string());
    }
    Path operator/(const std::string& name) const { return Path((m_path / name).string()); }
    Path Root() const { return Path(m_path.string()); }
    std::string Text() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

inline std::string Content(const Path& path) {
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace qel::supervisor
