#pragma once
// Captures what the launcher log writes during one test, with the clock fixed at 2021-03-04 05:06:07
// UTC. Lines reach it only from this process's std::cout; programs run by the launcher write to the
// real descriptors.

#include <unistd.h>

#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "supervisor/utils/log.h"

namespace qel::supervisor {

class LogCapture {
public:
    static constexpr std::time_t kFixedTime = 1614834367;

    LogCapture() : m_stream(std::cout.rdbuf(m_text.rdbuf())), m_clock(SetLogClock(&FixedClock)) {}
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture() {
        std::cout.rdbuf(m_stream);
        SetLogClock(m_clock);
    }

    std::string Text() const { return m_text.str(); }

    // The line prefix at the fixed time.
    static std::string Prefix() {
        return "2021-03-04 05:06:07 launcher {pid:" + std::to_string(::getpid()) + "}: ";
    }

    // The text of each line, its prefix checked and taken off.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(m_text.str());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with(Prefix()))
                lines.push_back(line.substr(Prefix().size()));
            else
                ADD_FAILURE() << "line without the log prefix: " << line;
        }
        return lines;
    }

private:
    static std::time_t FixedClock() noexcept { return kFixedTime; }

    std::ostringstream m_text;
    std::streambuf* m_stream;
    LogClock m_clock;
};

}  // namespace qel::supervisor
