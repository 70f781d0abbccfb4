#include "tests/supervisor/harness/stand_ins.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace qel::supervisor::testing {
namespace {

// Tool "rpm" with first argument "-q" and kind "exit" gives "rpm.-q.exit"; without a first
// argument it is "rpm.exit".
std::filesystem::path AnswerFile(std::string_view tool, std::string_view first, std::string_view kind) {
    std::string name(tool);
    if (!first.empty())
        name.append(".").append(first);
    return std::filesystem::path(StandIns::kFolder) / name.append(".").append(kind);
}

// Beside the tool, under a name no lookup finds.
std::string HiddenName(const std::string& path) {
    // "/usr/bin/dpkg" becomes "/usr/bin/.dpkg.hidden", in the same directory.
    const std::filesystem::path tool(path);
    return (tool.parent_path() / ("." + tool.filename().string() + ".hidden")).string();
}

}  // namespace

StandIns::StandIns() {
    EXPECT_TRUE(std::filesystem::is_directory(kFolder)) << "not in a sandbox run with --stand-ins";
    Forget();
}

StandIns::~StandIns() {
    for (const std::string& path : m_hidden)
        std::filesystem::rename(HiddenName(path), path);
    Forget();
}

void StandIns::Forget() const {
    std::error_code error;
    // With the error code, a missing folder gives an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(kFolder, error))
        std::filesystem::remove(entry.path());
}

std::vector<std::string> StandIns::Calls() const {
    std::vector<std::string> calls;
    std::ifstream file(std::filesystem::path(kFolder) / "calls");
    for (std::string line; std::getline(file, line);)
        calls.push_back(line);
    return calls;
}

void StandIns::Exit(std::string_view tool, int status, std::string_view first) const {
    std::ofstream(AnswerFile(tool, first, "exit")) << status << '\n';
}

void StandIns::Print(std::string_view tool, std::string_view text, std::string_view first) const {
    std::ofstream(AnswerFile(tool, first, "out")) << text;
}

void StandIns::Hide(const std::string& path) {
    std::filesystem::rename(path, HiddenName(path));
    // Recorded after the rename, so a tool whose rename threw is not put back later.
    m_hidden.push_back(path);
}

}  // namespace qel::supervisor::testing
