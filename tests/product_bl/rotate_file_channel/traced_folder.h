#pragma once
// For tests of what the service does with its trace channel: a scratch trace folder and the platform's
// tracer, which the service's channel is installed in. One test at a time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ozu/text/convert.h"
#include "platform/tracer/tracer.h"
#include "product_bl/rotate_file_channel/trace_channel_setup.h"

namespace qel::testing {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline bool EndsWithTrailer(const std::string& text) {
    static const std::regex trailer(R"([\s\S]*\nEnd of trace file, local time: [0-9 :-]{19}\n$)");
    return std::regex_match(text, trailer);
}

class TracedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/traced_folder_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_EQ(platform::CreateTracer({ozu::eTraceNone, ""}, m_tracer.Ref()), ozu::sOk);
        ASSERT_EQ(m_tracer.QueryInterface(m_configurator.Ref()), ozu::sOk);
    }
    void TearDown() override {
        m_configurator.reset();
        m_tracer.reset();
        std::filesystem::remove_all(m_folder);
    }

    // Application settings of the level that name the scratch folder.
    settings::AppSettings Settings(types::TraceLevel::Type level) const {
        settings::AppSettings settings;
        settings.traceLevel = level;
        settings.traceFolder = ozu::text::NativeToUtf16(m_folder.string());
        return settings;
    }
    bool HasChannel() const {
        ozu::objptr_t<ozu::tracer::IChannel> channel;
        return OZU_SUCCEEDED(m_configurator->GetTracerChannel(channel.Ref())) && channel;
    }
    bool StartupLogOpen() const { return IsStartupLogOpen(*m_configurator); }
    std::string StartupLog() const { return ReadFile(m_folder / "vorn_startup.log"); }
    // The main trace files, in name order.
    std::vector<std::filesystem::path> MainFiles() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            if (entry.path().filename() != "vorn_startup.log") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::filesystem::path m_folder;
    ozu::objptr_t<ozu::ITracer> m_tracer;
    ozu::objptr_t<ozu::tracer::ITracerConfigurator> m_configurator;
};

}  // namespace qel::testing
