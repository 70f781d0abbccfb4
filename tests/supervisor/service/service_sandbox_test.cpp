// Service registration as the commands the stand-in tools record: under SysV init in the sandbox,
// under systemd in a pid namespace whose process 1 looks like it (harness/systemd_main.cpp).

#include "supervisor/service/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "supervisor/launcher/launcher.h"
#include "tests/supervisor/harness/stand_ins.h"
#include "tests/supervisor/utils/log_capture.h"

namespace qel::supervisor {
namespace {

using Strings = std::vector<std::string>;

// Turns a thrown std::exception into its text, so that a test can compare the message with
// EXPECT_EQ. A step that returns normally gives "(no failure)", which no test expects, so a
// missing throw fails the comparison as well. Other thrown types pass through.
std::string FailureText(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no failure)";
}

class ServiceTest : public ::testing::Test {
protected:
    testing::StandIns m_tools;
    LogCapture m_log;
    const Launcher m_launcher{Launcher::Output::Inherited};
};

TEST_F(ServiceTest, UnderSysVInitServiceAndChkconfigRunByTheirPaths) {
    const auto service = CreateService("vorn");
    // The cast gives null both for a null pointer and for another kind of service; ASSERT then
    // ends the test before the calls below go through the pointer.
    ASSERT_NE(dynamic_cast<InitService*>(service.get()), nullptr);
    service->Enable();
    service->Disable();
    service->Start();
    service->Stop();
    service->Restart();
    EXPECT_EQ(m_tools.Calls(), (Strings{"/usr/sbin/chkconfig --add vorn", "/usr/sbin/chkconfig --del vorn",
                                        "/usr/sbin/service vorn start", "/usr/sbin/service vorn stop",
                                        "/usr/sbin/service vorn restart"}));
    // The text is not the command that Restart() runs: here the tool stands without its folder.
    EXPECT_EQ(service->RestartCommand(), "service vorn restart");
}

TEST_F(ServiceTest, AFailedStepThrowsButAFailedRestartIsOnlyLogged) {
    // One setting covers both steps below, since "vorn" is an argument of the start and of the
    // restart.
    m_tools.Exit("service", 5, "vorn");
    const auto service = CreateService("vorn");
    EXPECT_EQ(FailureText([&] { service->Start(); }),
              "Cmd: /usr/sbin/service vorn start failed with exit code 5");
    // Called outside FailureText, so an exception here would fail the test.
    service->Restart();
    EXPECT_EQ(m_log.Lines().back(), "Cmd: /usr/sbin/service vorn restart failed with exit code 5");
}

TEST_F(ServiceTest, WithoutChkconfigThereIsNoSysVService) {
    // The missing tool is noticed when the service is created, before one of its methods is
    // called.
    m_tools.Hide("/usr/sbin/chkconfig");
    EXPECT_EQ(FailureText([] { CreateService("vorn"); }), "chkconfig not found");
}

TEST_F(ServiceTest, TheProductServiceIsNamedAfterItsInitScript) {
    EXPECT_EQ(m_launcher.CreateProductService(ProductPaths())->Name(), "vorn");
    // Under SysV init the name is found without running a tool; under systemd it takes one query.
    EXPECT_TRUE(m_tools.Calls().empty());
}

TEST_F(ServiceTest, TheAgentServiceExistsOnlyWithItsInitScript) {
    const std::filesystem::path script = ProductPaths().AgentInitScript().string();
    std::filesystem::remove(script);
    // An absent agent is an expected state: the answer is null and one log line, not an exception.
    EXPECT_EQ(m_launcher.CreateAgentService(ProductPaths()), nullptr);
    EXPECT_EQ(m_log.Lines(), Strings{"\"/etc/init.d/uxtelvo64\" not found"});

    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\n";
    const auto agent = m_launcher.CreateAgentService(ProductPaths());
    // Removed before the assertions, because a failing ASSERT returns from the test and would
    // leave the script for later ones.
    std::filesystem::remove(script);
    ASSERT_NE(agent, nullptr);
    EXPECT_EQ(agent->Name(), "uxtelvo64");
}

class UnderSystemdServiceTest : public ServiceTest {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so these tests do not run their
    // commands under another init.
    void SetUp() override { ASSERT_TRUE(IsSystemd()); }
};

TEST_F(UnderSystemdServiceTest, EnableAndDisableActOnlyWhenTheServiceIsNotSoAlready) {
    const auto service = CreateService("vorn.service");
    ASSERT_NE(dynamic_cast<SystemdService*>(service.get()), nullptr);
    // Status 1 means not enabled: Enable() asks and then enables, Disable() asks and stops there.
    // With status 0 below it is the other way round, which makes four questions and two actions,
    // six calls in all.
    m_tools.Exit("systemctl", 1, "is-enabled");
    service->Enable();
    service->Disable();
    m_tools.Exit("systemctl", 0, "is-enabled");
    service->Enable();
    service->Disable();
    EXPECT_EQ(m_tools.Calls(), (Strings{
                                   "/usr/bin/systemctl is-enabled vorn.service",
                                   "/usr/bin/systemctl enable vorn.service",
                                   "/usr/bin/systemctl is-enabled vorn.service",
                                   "/usr/bin/systemctl is-enabled vorn.service",
                                   "/usr/bin/systemctl is-enabled vorn.service",
                                   "/usr/bin/systemctl disable vorn.service",
                               }));
}

TEST_F(UnderSystemdServiceTest, ARestartLeavesAStoppedServiceStopped) {
    const auto service = CreateService("vorn.service");
    service->Start();
    service->Stop();
    service->Restart();
    EXPECT_EQ(m_tools.Calls(),
              (Strings{"/usr/bin/systemctl start vorn.service", "/usr/bin/systemctl stop vorn.service",
                       "/usr/bin/systemctl try-restart vorn.service"}));
    // Unlike try-restart, which Restart() runs, this command also starts a stopped unit.
    EXPECT_EQ(service->RestartCommand(), "systemctl restart vorn.service");
}

TEST_F(UnderSystemdServiceTest, TheProductServiceIsNamedAfterItsUnitFile) {
    EXPECT_EQ(m_launcher.CreateProductService(ProductPaths())->Name(), "vorn.service");
    EXPECT_EQ(m_tools.Calls(), Strings{"/usr/bin/systemctl show -p FragmentPath multi-user.target"});
}

TEST_F(UnderSystemdServiceTest, TheUnitsAreReloadedOrTheFailureThrown) {
    m_launcher.ReloadSystemdUnits();
    m_tools.Exit("systemctl", 1, "daemon-reload");
    EXPECT_EQ(FailureText([&] { m_launcher.ReloadSystemdUnits(); }),
              "Cmd: /usr/bin/systemctl daemon-reload failed with exit code 1");
    // Two equal entries, one for the reload that succeeded and one for the failed one, which is
    // not tried again.
    EXPECT_EQ(m_tools.Calls(), Strings(2, "/usr/bin/systemctl daemon-reload"));
}

}  // namespace
}  // namespace qel::supervisor
