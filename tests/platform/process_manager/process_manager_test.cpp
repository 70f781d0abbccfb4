#include "platform/process_manager/process_manager.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace platform::process_manager {
namespace {

TEST(ParseStatusTest, TakesTheEffectiveIds) {
    const char* status =
        "Name:\tvorn-control\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t812\nPid:\t812\n"
        "PPid:\t1\nUid:\t1000\t0\t0\t0\nGid:\t100\t5\t5\t5\n";
    qel::tools::ProcessInfo info;
    ASSERT_EQ(ParseStatus(status, info), ozu::sOk);
    EXPECT_EQ(info.name, ozu::types::string16_t(u"vorn-control"));
    EXPECT_EQ(info.pid, 812u);
    EXPECT_EQ(info.parentPid, 1u);
    EXPECT_EQ(info.uid, 0u);
    EXPECT_EQ(info.gid, 5u);
}

TEST(ParseStatusTest, MissingOrMalformedFields) {
    const char* broken[] = {
        "Name:\tx\nPid:\t1\nPPid:\t0\nGid:\t0\t0\t0\t0\n",
        "Name:\tx\nPid:\t1\nPPid:\t0\nUid:\t0\nGid:\t0\t0\t0\t0\n",
        "Name:\tx\nPid:\tone\nPPid:\t0\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n",
        "Name:\tx\nPid:\t1\nPPidX:\t0\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\n",
    };
    for (const char* text : broken) {
        qel::tools::ProcessInfo info;
        EXPECT_EQ(ParseStatus(text, info), ozu::eInvalidArgument) << text;
    }
}

TEST(ProcessManagerTest, DescribesTheRunningProcessAndRefusesAMissingOne) {
    ozu::objptr_t<ProcessManager> created;
    ASSERT_EQ(ozu::CreateInstance(static_cast<ozu::IServiceLocator*>(nullptr), created.Ref()), ozu::sOk);
    ProcessManager& manager = *created;
    ozu::objptr_t<IProcessInformation> process;
    ASSERT_EQ(manager.GetInformation(static_cast<uint32_t>(::getpid()), process.Ref()), ozu::sOk);
    qel::tools::ProcessInfo info;
    ASSERT_EQ(process->GetInformation(info), ozu::sOk);
    EXPECT_EQ(info.pid, static_cast<uint32_t>(::getpid()));
    EXPECT_EQ(info.parentPid, static_cast<uint32_t>(::getppid()));
    EXPECT_EQ(info.uid, ::geteuid());
    EXPECT_FALSE(info.imagePath.empty());
    EXPECT_FALSE(info.commandLine.empty());

    EXPECT_EQ(manager.GetInformation(0x7FFFFFF0, process.Ref()), ozu::eFileNotFound);
    EXPECT_FALSE(process);
}

}  // namespace
}  // namespace platform::process_manager
