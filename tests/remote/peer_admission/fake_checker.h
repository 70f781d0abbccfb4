#pragma once
// A stand-in for the integrity checker in a scratch directory: it writes the arguments it got, one a
// line, to `args` and exits with the status written in `status` ("hang" makes it sleep instead).
// One thread; removed with its directory.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "remote/peer_admission/signature_check.h"

namespace vorn_test {

class FakeChecker {
public:
    FakeChecker() {
        char pattern[] = "/tmp/vorn-checker-XXXXXX";
        m_directory = ::mkdtemp(pattern);
        m_program = m_directory + "/integrity_checker";
        std::ofstream(m_program) << "#!/bin/sh\n"
                                 << "printf '%s\\n' \"$0\" \"$@\" > " << m_directory << "/args\n"
                                 << "s=$(cat " << m_directory << "/status)\n"
                                 << "[ \"$s\" = hang ] && exec sleep 600\n"
                                 << "exit $s\n";
        ::chmod(m_program.c_str(), 0755);
        SetStatus("0");
    }
    ~FakeChecker() { std::filesystem::remove_all(m_directory); }
    FakeChecker(const FakeChecker&) = delete;
    FakeChecker& operator=(const FakeChecker&) = delete;

    void SetStatus(const std::string& status) { std::ofstream(m_directory + "/status") << status << "\n"; }

    // The arguments of the last run (the program first); empty when it never ran.
    std::vector<std::string> Arguments() const {
        std::vector<std::string> lines;
        std::ifstream input(m_directory + "/args");
        for (std::string line; std::getline(input, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    void ForgetArguments() const { std::filesystem::remove(m_directory + "/args"); }

    qel::remote::SignatureChecker Checker(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
        return {m_program.c_str(), limit};
    }
    const std::string& Directory() const { return m_directory; }
    const std::string& Program() const { return m_program; }

private:
    std::string m_directory;
    std::string m_program;
};

}  // namespace vorn_test
