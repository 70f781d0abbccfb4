#pragma once
// What an admission test needs around qel::remote::OzuRemoteAuth: a scratch directory with the control
// socket's listener, a locator with the start-up data, a /proc parser whose answers the test chooses
// and a publisher that keeps the events. One thread; the peers it connects are this process or
// children it forks.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/loader/startup_data.h"
#include "remote/peer_admission/ozu_remote_auth.h"
#include "tests/ozu/containers/counting_allocator.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace vorn_test {

class FakeStartupData final : public StackObject<qel::IStartupDataProvider> {
public:
    qel::loader::StartupData data;
    const qel::loader::StartupData& GetStartupData() override { return data; }
};

// The executable of every pid is `exePath` unless `exeOf` names another; the mapped files are `mapped`.
class PeerParser final : public StackObject<procfs::IParser> {
public:
    std::string exePath = "/usr/bin/true";
    std::map<uint32_t, std::string> exeOf;
    std::vector<std::string> mapped = {"/usr/bin/true"};

    result_t GetImagePath(uint32_t pid, ozu::types::string8_t& path) override {
        const auto found = exeOf.find(pid);
        path = (found != exeOf.end() ? found->second : exePath).c_str();
        return ozu::sOk;
    }
    result_t GetMaps(uint32_t, procfs::MapList& maps) override {
        maps.clear();
        uint64_t start = 0x1000;
        for (const std::string& path : mapped) {
            auto record = std::make_shared<procfs::MapRecord>();
            record->flags = procfs::kMapRead | procfs::kMapExecute;
            record->mappings = 1;
            record->path = path;
            maps[start += 0x1000] = record;
        }
        return ozu::sOk;
    }
};

class RecordingPublisher final : public StackObject<qel::IEventPublisher> {
public:
    std::vector<qel::Event> events;
    result_t Publish(const qel::Event& event) override {
        events.push_back(event);
        return ozu::sOk;
    }
};

inline std::string Field(const qel::Event& event, qel::types::AdditionalName::Type name) {
    std::string value;
    return OZU_SUCCEEDED(event.GetAdditionalData(name, value)) ? value : "<none>";
}

// A UNIX-domain listener at path.
inline int Listen(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    EXPECT_EQ(::listen(fd, 16), 0);
    return fd;
}

inline int Connect(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    return fd;
}

// A child process connected to path that stays until its connection is closed.
class ConnectedChild {
public:
    explicit ConnectedChild(const std::string& path) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = Connect(path);
            (void)!::write(ready[1], "x", 1);
            char byte;
            while (::read(fd, &byte, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        char byte;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
    }
    ~ConnectedChild() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

class AdmissionFixture : public ::testing::Test {
protected:
    AdmissionFixture() {
        char pattern[] = "/tmp/vorn-admission-XXXXXX";
        m_directory = ::mkdtemp(pattern);
        startup.data.socketPath = (m_directory + "/control").c_str();
        locator.Offer<ozu::IAllocator>(&allocator);
        locator.Offer<ozu::ITracer>(&tracer);
        locator.Offer<qel::IStartupDataProvider>(&startup);
        locator.Offer<procfs::IParser>(&parser);
        locator.Offer<qel::IEventPublisher>(&publisher);
        listener.Reset(Listen(SocketPath()));
    }
    ~AdmissionFixture() override { std::filesystem::remove_all(m_directory); }

    std::string SocketPath() const { return startup.data.socketPath.c_str(); }
    const std::string& Directory() const { return m_directory; }

    // A new admission object with these limits and checker, owned by the returned pointer.
    ozu::objptr_t<qel::remote::OzuRemoteAuth> MakeAuth(const qel::remote::OzuRemoteAuthSettings& limits,
                                                       const qel::remote::SignatureChecker& checker) {
        return ozu::objptr_t<qel::remote::OzuRemoteAuth>(
            ozu::detail::ObjectImpl<qel::remote::OzuRemoteAuth, ozu::abi_v2_allocator>::Create(
                &locator, limits, checker),
            false);
    }

    // Accepts the next connection on listenFd and keeps it open until the test ends.
    int AcceptKept(int listenFd) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        m_accepted.emplace_back(fd);
        return fd;
    }

    // The lines traced at level, joined.
    std::string Traced(int32_t level) const {
        std::string text;
        for (const auto& line : tracer.Lines()) {
            if (line.level == level) {
                text += line.text + "\n";
            }
        }
        return text;
    }

    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    FakeStartupData startup;
    PeerParser parser;
    RecordingPublisher publisher;
    FakeLocator locator;
    ozu::filesystem::UniqueFd listener;

private:
    std::string m_directory;
    std::vector<ozu::filesystem::UniqueFd> m_accepted;
};

}  // namespace vorn_test
