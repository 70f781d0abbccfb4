#pragma once
// The stand-ins of systemctl, service, chkconfig, dpkg and rpm in a sandbox run with --stand-ins
// (scripts/sandbox, scripts/stand-in): what they were called with, and how they are to answer.
// An object forgets both when it is made and when it ends, and puts back the tools it hid.

#include <string>
#include <string_view>
#include <vector>

namespace qel::supervisor::testing {

class StandIns {
public:
    static constexpr char kFolder[] = "/run/stand-ins";

    StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;
    ~StandIns();

    // The calls since the object was made, one a line: the path the tool was run by, its arguments.
    std::vector<std::string> Calls() const;
    // The tool, or the tool called with `first` as its first argument, exits with `status`.
    void Exit(std::string_view tool, int status, std::string_view first = {}) const;
    // ... prints `text` on its standard output.
    void Print(std::string_view tool, std::string_view text, std::string_view first = {}) const;
    // Takes the tool at `path` away until the object ends.
    void Hide(const std::string& path);

private:
    void Forget() const;

    std::vector<std::string> m_hidden;
};

}  // namespace qel::supervisor::testing
