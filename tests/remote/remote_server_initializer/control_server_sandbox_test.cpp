// The installed service's control socket under the load a hostile local user can put on it: connections
// that close, frames announced and never sent, roles that are missing, subscribers that stop reading,
// programs that are refused again and again, one user taking every slot. The service runs once for the
// whole suite, with the product's users and groups of this sandbox; the peers are control_socket_peer,
// installed signed beside an unsigned copy.

#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ozu/rtl/sanitizers.h"
#include "platform/integrity_checker/signed_manifest.h"
#include "qel_common/tools/users_groups/users_groups.h"
#include "tests/platform/integrity_checker/manifest_signer.h"
#include "tests/process_manager/interfaces/sandbox_only.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kService[] = "/opt/orvanel/vorn/libexec/vorn";
constexpr char kTool[] = "/opt/orvanel/vorn/bin/vorn-control";
constexpr char kChecker[] = "/opt/orvanel/vorn/bin/integrity_checker";
constexpr char kSocket[] = "/var/run/bl4control";
constexpr char kMarker[] = "/var/run/vorn.mrk";
constexpr char kEvents[] = "/var/opt/orvanel/vorn/private/storage/events.db";
constexpr char kTrustedKey[] = "/etc/opt/orvanel/vorn/manifest_signing_key.pem";
constexpr char kSignedPeer[] = "/opt/peer/control_socket_peer";
constexpr char kUnsignedPeer[] = "/opt/peer/unsigned_peer";
constexpr int kIntegrityCheckFailed = 0;  // EventType of the stored refusals of a bad signature

// The users of the suite: two ordinary users, a member of novorn and an administrator.
constexpr char kUserOne[] = "cspone";
constexpr char kUserTwo[] = "csptwo";
constexpr char kDenied[] = "cspdenied";
constexpr char kAdmin[] = "cspadmin";

bool WaitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A root-owned copy of the peer program at path, signed by a manifest beside it when signer is given.
void InstallPeer(const std::string& path, const vorn_test::ManifestSigner* signer) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(PEER_PROGRAM, path, fs::copy_options::overwrite_existing);
    ::chown(path.c_str(), 0, 0);
    ::chmod(path.c_str(), 0755);
    const std::string manifest = path + "_manifest.xml";
    fs::remove(manifest);
    if (signer != nullptr) {
        const std::string sha = platform::integrity::FileSha256(path).value();
        std::ofstream(manifest) << platform::integrity::FormatManifest(
            signer->Sign({{fs::path(path).filename().string(), sha}}));
    }
}

// One program run as a user (root when null), with its standard input and output on pipes.
class Process {
public:
    Process(const char* user, const std::vector<std::string>& command) {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            if (user != nullptr) {
                const passwd* entry = ::getpwnam(user);
                if (entry == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(entry->pw_gid) != 0 ||
                    ::setuid(entry->pw_uid) != 0) {
                    _exit(5);
                }
            }
            std::vector<char*> argv;
            for (const std::string& word : command) {
                argv.push_back(const_cast<char*>(word.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            _exit(6);
        }
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~Process() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGCONT);
            (void)Finish();
        }
    }

    pid_t Pid() const { return m_pid; }

    // The next line of its output, empty when none comes within the limit.
    std::string ReadLine(std::chrono::milliseconds limit = 60s) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            const auto newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) {
                return {};
            }
            char chunk[256];
            const ssize_t got = ::read(m_output, chunk, sizeof chunk);
            if (got <= 0) {
                return {};
            }
            m_buffer.append(chunk, static_cast<size_t>(got));
        }
    }

    // Ends its input and waits for it: its exit status, or -1 when a signal ended it.
    int Finish() {
        if (m_input >= 0) {
            ::close(m_input);
            m_input = -1;
        }
        int status = 0;
        if (m_pid > 0) {
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_output >= 0) {
            m_rest = m_buffer + ReadRest();
            ::close(m_output);
            m_output = -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // What it printed that no ReadLine took, once it has finished.
    const std::string& Rest() const { return m_rest; }

private:
    std::string ReadRest() {
        std::string text;
        char chunk[256];
        ssize_t got = 0;
        while ((got = ::read(m_output, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(got));
        }
        return text;
    }

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    std::string m_buffer;
    std::string m_rest;
};

// The peer program with these arguments after the socket.
std::vector<std::string> PeerCommand(const char* program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {program, kSocket});
    return arguments;
}

// Runs a peer to its end and gives its exit status.
int RunPeer(const char* user, const char* program, std::vector<std::string> arguments) {
    Process peer(user, PeerCommand(program, std::move(arguments)));
    return peer.Finish();
}

class ControlServerSandboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!vorn_test::InsideSandbox()) {
            return;
        }
        for (const char* group : {"vornadmin", "vornuser", "vornaudit", "novorn"}) {
            vorn_test::RunCommand(std::string("groupadd ") + group);
        }
        for (const char* user : {kUserOne, kUserTwo, kDenied, kAdmin}) {
            vorn_test::RunCommand(std::string("useradd -M -N ") + user);
        }
        vorn_test::RunCommand(std::string("usermod -a -G novorn ") + kDenied);
        vorn_test::RunCommand(std::string("usermod -a -G vornadmin ") + kAdmin);
        s_signer = new vorn_test::ManifestSigner;
        std::ofstream(kTrustedKey) << s_signer->PublicKeyPem();
        InstallPeer(kSignedPeer, s_signer);
        InstallPeer(kUnsignedPeer, nullptr);
        fs::create_directories("/var/log/orvanel/vorn");
        s_service = ::fork();
        if (s_service == 0) {
            const int log = ::open("/tmp/control_server_service.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::execl(kService, kService, "--disable-watchdog", "--trace-level", "Detailed", nullptr);
            _exit(6);
        }
        s_ready = WaitUntil(60s,
                            [] {
                                return ::access(kMarker, F_OK) == 0 ||
                                       ::waitpid(s_service, nullptr, WNOHANG) == s_service;
                            }) &&
                  ::access(kMarker, F_OK) == 0;
    }

    static void TearDownTestSuite() {
        if (s_service > 0) {
            ::kill(s_service, SIGTERM);
            ::waitpid(s_service, nullptr, 0);
        }
        delete s_signer;
        s_signer = nullptr;
    }

    void SetUp() override {
        VORN_REQUIRE_SANDBOX();
        ASSERT_TRUE(s_ready) << "the service did not get ready: see /tmp/control_server_service.log";
        m_traceStart = TraceText().size();
    }

    // The service's trace written since the test began.
    static std::string TraceSinceStart(size_t start) {
        return TraceText().substr(std::min(start, TraceText().size()));
    }
    std::string Traced() const { return TraceSinceStart(m_traceStart); }

    static std::string TraceText() {
        std::string text;
        glob_t found{};
        if (::glob("/var/log/orvanel/vorn/vorn*.log", 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i) {
                std::ifstream file(found.gl_pathv[i]);
                text += std::string(std::istreambuf_iterator<char>(file), {});
            }
        }
        globfree(&found);
        return text;
    }

    static size_t Occurrences(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    // The descriptors of the service that are sockets.
    static int ServiceSockets() {
        const std::string directory = "/proc/" + std::to_string(s_service) + "/fd";
        int count = 0;
        for (const auto& entry : fs::directory_iterator(directory)) {
            std::error_code error;
            const fs::path target = fs::read_symlink(entry.path(), error);
            count += !error && target.string().starts_with("socket:") ? 1 : 0;
        }
        return count;
    }

    // The service's resident memory in bytes.
    static long ServiceResidentBytes() {
        std::ifstream status("/proc/" + std::to_string(s_service) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmRSS:")) {
                return std::stol(line.substr(6)) * 1024;
            }
        }
        return -1;
    }

    // The stored events of a type, read as an outside reader would.
    static int StoredEvents(int type) {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(kEvents, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            const std::string sql = "SELECT count(*) FROM Events WHERE EventType = " + std::to_string(type);
            sqlite3_exec(
                db, sql.c_str(),
                [](void* into, int, char** values, char**) {
                    *static_cast<int*>(into) = std::atoi(values[0]);
                    return 0;
                },
                &count, nullptr);
        }
        sqlite3_close(db);
        return count;
    }

    // The count once it has not changed for a second (the storer writes on its own thread).
    static int SettledEvents(int type) {
        int last = StoredEvents(type);
        for (int round = 0; round < 20; ++round) {
            std::this_thread::sleep_for(1s);
            const int now = StoredEvents(type);
            if (now == last) {
                return now;
            }
            last = now;
        }
        return last;
    }

    // Runs the control tool as root; its exit status and output.
    static int RunTool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
        std::vector<std::string> command = {kTool};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Process tool(nullptr, command);
        const int status = tool.Finish();
        if (output != nullptr) {
            *output = tool.Rest();
        }
        return status;
    }

    static inline vorn_test::ManifestSigner* s_signer = nullptr;
    static inline pid_t s_service = -1;
    static inline bool s_ready = false;

private:
    size_t m_traceStart = 0;
};

TEST_F(ControlServerSandboxTest, ClosedConnectionIsReleasedWhenItsPeerGoes) {
    const int before = ServiceSockets();
    {
        Process peer(kUserOne, PeerCommand(kSignedPeer, {"hold", "1"}));
        ASSERT_EQ(peer.ReadLine(), "1 0");
        EXPECT_TRUE(WaitUntil(5s, [&] { return ServiceSockets() == before + 1; }));
        EXPECT_EQ(peer.Finish(), 0);
    }
    EXPECT_TRUE(WaitUntil(5s, [&] { return ServiceSockets() == before; }))
        << "the socket of a closed connection is still held: " << ServiceSockets() << " sockets, " << before
        << " before";
    // The next admission does not meet the dead peer.
    EXPECT_EQ(RunPeer(kUserTwo, kSignedPeer, {"ping"}), 0);
    EXPECT_EQ(Traced().find("Cannot get image path for Pid"), std::string::npos) << Traced();
}

TEST_F(ControlServerSandboxTest, AnnouncedFramesCostOnlyTheBytesThatArrive) {
    constexpr long kMiB = 1 << 20;
    const long start = ServiceResidentBytes();
    long peak = start;
    {
        // A hundred connections of two users, each announcing a frame of the largest size.
        Process one(kUserOne, PeerCommand(kSignedPeer, {"announce", "50", "16777216"}));
        Process two(kUserTwo, PeerCommand(kSignedPeer, {"announce", "50", "16777216"}));
        ASSERT_EQ(one.ReadLine(), "50 0");
        ASSERT_EQ(two.ReadLine(), "50 0");
        const auto until = Clock::now() + 2s;
        while (Clock::now() < until) {
            peak = std::max(peak, ServiceResidentBytes());
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(one.Finish(), 0);
        EXPECT_EQ(two.Finish(), 0);
        EXPECT_EQ(one.Rest(), "closed 0\n") << "a connection within its share was closed";
    }
    // AddressSanitizer keeps freed blocks in its quarantine, so only a plain build shows their release.
    constexpr bool kFreedMemoryReturns = !ozu::build::kAddressSanitizer;
    long end = ServiceResidentBytes();
    if (kFreedMemoryReturns) {
        WaitUntil(10s, [&] { return (end = ServiceResidentBytes()) - start <= 10 * kMiB; });
    }
    std::cout << "service resident memory: " << start / 1024 << " KiB at the start, " << peak / 1024
              << " KiB with 100 connections announcing 16 MiB, " << end / 1024 << " KiB after they closed\n";
    EXPECT_LT(peak - start, 64 * kMiB);
    if (kFreedMemoryReturns) {
        EXPECT_LE(end - start, 10 * kMiB);
    }
}

TEST_F(ControlServerSandboxTest, ConnectionsOverTheirShareOfFrameBytesAreClosed) {
    constexpr long kMiB = 1 << 20;
    const long start = ServiceResidentBytes();
    long peak = start;
    // Eight connections send 15 MiB each of a frame they never finish: more than the service holds.
    Process peer(kUserOne, PeerCommand(kSignedPeer, {"announce", "8", "16777216", "15728640"}));
    ASSERT_EQ(peer.ReadLine(), "8 0");
    const auto until = Clock::now() + 2s;
    while (Clock::now() < until) {
        peak = std::max(peak, ServiceResidentBytes());
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(peer.Finish(), 0);
    int closed = 0;
    ASSERT_EQ(std::sscanf(peer.Rest().c_str(), "closed %d", &closed), 1) << peer.Rest();
    EXPECT_GE(closed, 1);
    EXPECT_LT(closed, 8) << "connections within the service's bound were closed too";
    EXPECT_NE(Traced().find("over its share"), std::string::npos);
    EXPECT_LT(peak - start, 100 * kMiB);
}

TEST_F(ControlServerSandboxTest, PeerWithoutRoleIsClosedBeforeItsArgumentsAreRead) {
    EXPECT_EQ(RunPeer(kDenied, kSignedPeer, {"ping"}), 4) << "a peer without a role was served";
    Process denied(kDenied, PeerCommand(kSignedPeer, {"announce", "1", "16777216"}));
    EXPECT_EQ(denied.ReadLine(), "0 1");
    EXPECT_EQ(denied.Finish(), 0);
    // The control tool tells such a user that the command is not allowed.
    Process tool(kDenied, {kTool, "-T", "--get-task-list"});
    EXPECT_EQ(tool.Finish(), 65);
}

TEST_F(ControlServerSandboxTest, StalledSubscribersDelayOnlyThemselves) {
    Process stalled(nullptr, PeerCommand(kSignedPeer, {"subscribe", "3"}));
    ASSERT_EQ(stalled.ReadLine(), "3 0");
    ASSERT_EQ(::kill(stalled.Pid(), SIGSTOP), 0);

    // A task followed to its end by another client, while the three subscribers read nothing.
    const auto begin = Clock::now();
    Process follower(nullptr, {kTool, "-T", "--start-task", "Scan_My_Computer", "-W"});
    EXPECT_EQ(follower.ReadLine(20s), "Waiting for events from Event Manager");
    std::string stopped;
    EXPECT_EQ(RunTool({"-T", "--stop-task", "Scan_My_Computer"}, &stopped), 0) << stopped;
    EXPECT_EQ(follower.Finish(), 0) << follower.Rest();
    const auto took = Clock::now() - begin;
    EXPECT_LT(took, 8s) << "the task's events waited for the stalled subscribers";

    // Each stalled subscriber is dropped once its delivery has waited for the call timeout.
    EXPECT_TRUE(WaitUntil(30s, [&] {
        return Occurrences(Traced(), "Subscriber 'control_socket_peer' is dropped") >= 3;
    })) << Traced();
    ::kill(stalled.Pid(), SIGCONT);
    EXPECT_EQ(stalled.Finish(), 0);
}

TEST_F(ControlServerSandboxTest, SlowSignatureCheckDoesNotHoldOtherConnections) {
    // A checker that takes ten seconds, for a program it has not seen.
    const std::string saved = std::string(kChecker) + ".saved";
    fs::rename(kChecker, saved);
    std::ofstream(kChecker) << "#!/bin/sh\ntouch /tmp/slow_check_started\nsleep 10\nexit 1\n";
    ::chmod(kChecker, 0755);
    fs::remove("/tmp/slow_check_started");
    InstallPeer("/opt/peer/slow_peer", nullptr);

    Process slow(kUserOne, PeerCommand("/opt/peer/slow_peer", {"ping"}));
    EXPECT_TRUE(WaitUntil(10s, [] { return fs::exists("/tmp/slow_check_started"); }));
    const auto begin = Clock::now();
    std::string list;
    EXPECT_EQ(RunTool({"-T", "--get-task-list"}, &list), 0) << list;
    const auto took = Clock::now() - begin;
    EXPECT_LT(took, 5s) << "the control tool waited for another program's signature check";
    EXPECT_EQ(slow.Finish(), 3);
    fs::rename(saved, kChecker);
}

TEST_F(ControlServerSandboxTest, SignatureVerdictIsKeptForAnUnchangedProgram) {
    // The checker counts its runs.
    const std::string real = std::string(kChecker) + ".real";
    fs::rename(kChecker, real);
    std::ofstream(kChecker) << "#!/bin/sh\necho run >>/tmp/checker_runs\nexec " << real << " \"$@\"\n";
    ::chmod(kChecker, 0755);
    fs::remove("/tmp/checker_runs");
    const auto runs = [] {
        std::ifstream log("/tmp/checker_runs");
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(log), {}, '\n'));
    };
    InstallPeer("/opt/peer/fresh_peer", s_signer);

    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RunPeer(kUserOne, "/opt/peer/fresh_peer", {"ping"}), 0);
    }
    EXPECT_EQ(runs(), 1) << "an unchanged program was checked again";
    // A changed program is checked anew.
    ::utimensat(AT_FDCWD, "/opt/peer/fresh_peer", nullptr, 0);
    EXPECT_EQ(RunPeer(kUserOne, "/opt/peer/fresh_peer", {"ping"}), 0);
    EXPECT_EQ(runs(), 2);
    fs::rename(real, kChecker);
}

TEST_F(ControlServerSandboxTest, RefusalsOfOnePeerAreStoredOnceAMinute) {
    const int before = SettledEvents(kIntegrityCheckFailed);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(RunPeer(kUserTwo, kUnsignedPeer, {"ping"}), 3);
    }
    EXPECT_EQ(SettledEvents(kIntegrityCheckFailed) - before, 1) << "every refusal was stored";
    EXPECT_NE(Traced().find("20 refusals"), std::string::npos) << Traced();
}

TEST_F(ControlServerSandboxTest, OneUserHoldsAtMostHalfOfTheUserSlots) {
    Process greedy(kUserOne, PeerCommand(kSignedPeer, {"hold", "51"}));
    EXPECT_EQ(greedy.ReadLine(), "50 1");
    EXPECT_NE(Traced().find("Uds limit for one non-Admin user is reached"), std::string::npos);
    EXPECT_EQ(RunPeer(kUserTwo, kSignedPeer, {"ping"}), 0) << "another user found no slot";
    EXPECT_EQ(greedy.Finish(), 0);
}

TEST_F(ControlServerSandboxTest, ConnectionUsedByAnotherProcessThanTheAdmittedOneIsClosed) {
    // The admitted process's child makes the call on its parent's connection.
    EXPECT_EQ(RunPeer(kUserOne, kSignedPeer, {"shared"}), 3) << "another process used an admitted connection";
    EXPECT_NE(Traced().find(", which it may not use; closing the connection"), std::string::npos) << Traced();
}

// Counts the openings of the group database while it runs what it is given.
int GroupDatabaseOpenings(const std::function<void()>& run) {
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Each opening is followed by its closing, so that no two events in a row are alike and merged.
    EXPECT_GE(::inotify_add_watch(watch, "/etc/group", IN_OPEN | IN_CLOSE_NOWRITE), 0);
    run();
    int openings = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t got = 0; (got = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            openings += (event->mask & IN_OPEN) != 0 ? 1 : 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    return openings;
}

// The groups are read again only when the group database's files have changed (or a few seconds have
// passed), and a change counts for the next connection.
TEST_F(ControlServerSandboxTest, GroupsAreReadOnlyWhenChangedAndTheirChangesCountForTheNext) {
    const int oneReading = GroupDatabaseOpenings([] { const qel::tools::ProductGroups groups; });
    ASSERT_GT(oneReading, 0);
    const int first = GroupDatabaseOpenings([] { EXPECT_EQ(RunPeer(kUserOne, kSignedPeer, {"ping"}), 0); });
    EXPECT_LE(first, oneReading) << "the product groups were read more than once for one connection";
    const int next = GroupDatabaseOpenings([] { EXPECT_EQ(RunPeer(kUserOne, kSignedPeer, {"ping"}), 0); });
    EXPECT_EQ(next, 0) << "the unchanged product groups were read again";

    ASSERT_EQ(vorn_test::RunCommand(std::string("usermod -a -G vornaudit ") + kUserOne), 0);
    EXPECT_EQ(RunPeer(kUserOne, kSignedPeer, {"ping"}), 0);
    // An auditor now, and no longer a plain user.
    EXPECT_NE(Traced().find("role: 4, access: Auditor"), std::string::npos) << Traced();
    ASSERT_EQ(vorn_test::RunCommand(std::string("gpasswd -d ") + kUserOne + " vornaudit"), 0);
}

}  // namespace
