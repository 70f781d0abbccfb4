#include <gtest/gtest.h>

#include <string>

#include "product_bl/app_settings/app_settings_options.h"
#include "product_bl/rotate_file_channel/channel_configurator.h"
#include "product_bl/rotate_file_channel/trace_channel_setup.h"
#include "tests/product_bl/rotate_file_channel/traced_folder.h"

namespace qel {
namespace {

using settings::AppSettings;
using types::TraceLevel;

// The platform's tracer over a scratch trace folder, with the channel the service installs at start-up.
class TraceSettingsOptionTest : public testing::TracedFolder {
protected:
    result_t Apply(TraceLevel::Type from, TraceLevel::Type to) {
        ValidationMessages messages;
        const AppSettingsInitiator initiator;
        const OptionContext context{nullptr, m_tracer.get(), initiator, messages, ""};
        AppSettings next = Settings(to);
        TraceSettingsOption option;
        EXPECT_TRUE(option.Changed(Settings(from), next));
        return option.Apply(context, Settings(from), next);
    }

    // The main files that are still open: those without their trailer.
    size_t OpenMainFiles() const {
        size_t open = 0;
        for (const auto& file : MainFiles()) {
            open += testing::EndsWithTrailer(testing::ReadFile(file)) ? 0 : 1;
        }
        return open;
    }
};

TEST_F(TraceSettingsOptionTest, FollowsTheTraceSettingsAsTheStartupLogAllows) {
    struct Case {
        const char* what;
        bool startupLog;  // of the channel installed at start-up
        TraceLevel::Type from;
        TraceLevel::Type to;
        size_t mainFiles;  // afterwards
        size_t openMainFiles;
        bool channel;
        uint32_t tracerLevel;
    };
    const Case cases[] = {
        {"start-up log, main file closed", true, TraceLevel::Detailed, TraceLevel::None, 1, 0, true, 1000},
        {"start-up log, main file opened", true, TraceLevel::None, TraceLevel::Detailed, 1, 1, true, 1000},
        {"start-up log, same main file", true, TraceLevel::Detailed, TraceLevel::NotDetailed, 1, 1, true,
         1000},
        {"a new channel", false, TraceLevel::Detailed, TraceLevel::NotDetailed, 2, 1, true, 300},
        {"no channel any more", false, TraceLevel::Detailed, TraceLevel::None, 1, 0, false, 0},
        {"a first channel", false, TraceLevel::None, TraceLevel::MediumDetailed, 1, 1, true, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(InstallTraceChannel(*m_configurator, Settings(c.from), c.startupLog), ozu::sOk);
        EXPECT_EQ(Apply(c.from, c.to), ozu::sOk);
        EXPECT_EQ(MainFiles().size(), c.mainFiles);
        EXPECT_EQ(OpenMainFiles(), c.openMainFiles);
        EXPECT_EQ(HasChannel(), c.channel);
        EXPECT_EQ(StartupLogOpen(), c.startupLog);
        EXPECT_EQ(m_configurator->GetTracerLevel(), c.tracerLevel);
        ASSERT_EQ(m_configurator->SetTracerChannel(nullptr), ozu::sOk);
        for (const auto& file : MainFiles()) {
            std::filesystem::remove(file);
        }
    }
}

TEST_F(TraceSettingsOptionTest, WhileTheStartupLogIsOpenTheTracerHandsItEveryLevel) {
    ASSERT_EQ(InstallTraceChannel(*m_configurator, Settings(TraceLevel::NotDetailed), true), ozu::sOk);
    OZU_TRACE(m_tracer.get(), ozu::eTracePrint, "printed during the start-up");
    OZU_TRACE(m_tracer.get(), ozu::eTraceError, "an error");

    // The start-up is over: the tracer goes back to the channel's level.
    ozu::objptr_t<ozu::tracer::IChannel> channel;
    ASSERT_EQ(m_configurator->GetTracerChannel(channel.Ref()), ozu::sOk);
    ozu::objptr_t<IChannelConfigurator> ours;
    ASSERT_EQ(channel.QueryInterface(ours.Ref()), ozu::sOk);
    ASSERT_EQ(ours->DisableStartupLogger(), ozu::sOk);
    ASSERT_EQ(FollowTraceChannel(*m_configurator), ozu::sOk);
    EXPECT_EQ(m_configurator->GetTracerLevel(), 300u);
    OZU_TRACE(m_tracer.get(), ozu::eTracePrint, "printed afterwards");

    const std::string startup = StartupLog();
    EXPECT_NE(startup.find("\tPRN\tprinted during the start-up\n"), std::string::npos);
    EXPECT_NE(startup.find("\tERR\tan error\n"), std::string::npos);
    EXPECT_TRUE(testing::EndsWithTrailer(startup));
    EXPECT_EQ(startup.find("afterwards"), std::string::npos);
    const std::string main = testing::ReadFile(MainFiles().at(0));
    EXPECT_EQ(main.find("PRN"), std::string::npos);
    EXPECT_NE(main.find("\tERR\tan error\n"), std::string::npos);
}

TEST_F(TraceSettingsOptionTest, NoneWithoutStartupLogInstallsNoChannel) {
    ASSERT_EQ(InstallTraceChannel(*m_configurator, Settings(TraceLevel::None), false), ozu::sOk);
    EXPECT_FALSE(HasChannel());
    EXPECT_EQ(m_configurator->GetTracerLevel(), 0u);
    EXPECT_TRUE(MainFiles().empty());
    EXPECT_FALSE(std::filesystem::exists(m_folder / "vorn_startup.log"));
}

}  // namespace
}  // namespace qel
