// vorn_sign_tree: the build's signer of the installed product's files; a tool of the build, never
// installed. The private key stays in the build folder, the public key is installed as the trusted key.
//
//   vorn_sign_tree key <private key> <public key>
//       makes the key pair unless the private key exists, and writes the public key of the private one
//   vorn_sign_tree sign <private key> <tree> <manifest> <folder>...
//       writes the manifest of every regular file below the tree's folders, named by its path below the
//       tree, the manifest itself left out

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/integrity_checker/manifest_signing.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::integrity;

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteText(const fs::path& path, const std::string& text, mode_t mode) {
    fs::create_directories(path.parent_path());
    const mode_t mask = ::umask(0777 & ~mode);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    ::umask(mask);
    file << text;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
    fs::permissions(path, static_cast<fs::perms>(mode));
}

void MakeKey(const fs::path& privateKey, const fs::path& publicKey) {
    if (!fs::exists(privateKey))
        WriteText(privateKey, GenerateKeyPair().privateKeyPem, 0600);
    WriteText(publicKey, PublicKeyOf(ReadText(privateKey)), 0644);
}

void Sign(const fs::path& privateKey, const fs::path& tree, const fs::path& manifest,
          const std::vector<std::string>& folders) {
    std::vector<ManifestEntry> files;
    std::error_code error;
    for (const std::string& folder : folders) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree / folder)) {
            if (!entry.is_regular_file() || entry.is_symlink() ||
                fs::equivalent(entry.path(), manifest, error))
                continue;
            const auto checksum = FileSha256(entry.path().string());
            if (!checksum)
                throw std::runtime_error("cannot read " + entry.path().string());
            files.push_back({entry.path().lexically_relative(tree).string(), *checksum});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const ManifestEntry& a, const ManifestEntry& b) { return a.name < b.name; });
    WriteText(manifest, FormatManifest(SignFiles(std::move(files), ReadText(privateKey))), 0644);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (arguments.size() == 3 && arguments[0] == "key") {
            MakeKey(arguments[1], arguments[2]);
            return 0;
        }
        if (arguments.size() >= 5 && arguments[0] == "sign") {
            Sign(arguments[1], arguments[2], arguments[3], {arguments.begin() + 4, arguments.end()});
            return 0;
        }
        std::cerr << "usage: vorn_sign_tree key <private key> <public key>\n"
                     "       vorn_sign_tree sign <private key> <tree> <manifest> <folder>...\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "vorn_sign_tree: " << error.what() << '\n';
        return 1;
    }
}
