// Admission of real peer processes: programs at the product's fixed paths and elsewhere, run by real
// users of the product groups, checked with the real /proc parser and the installed integrity checker.

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/procfs/procfs_parser.h"
#include "remote/peer_admission/accept_callback.h"
#include "remote/peer_admission/ozu_remote_auth.h"
#include "tests/platform/integrity_checker/manifest_signer.h"
#include "tests/process_manager/interfaces/sandbox_only.h"
#include "tests/remote/peer_admission/admission_fixture.h"

namespace qel::remote {
namespace {

namespace fs = std::filesystem;
using types::AdditionalName;
using vorn_test::Field;
using vorn_test::RunCommand;

constexpr char kControlTool[] = "/opt/orvanel/vorn/bin/vorn-control";
// Written by the manifest test with the public key of its own signer, and removed at that test's
// end.
constexpr char kTrustedKey[] = "/etc/opt/orvanel/vorn/manifest_signing_key.pem";

// An unknown name gives 0, the uid of root, for which Run changes no ids. Names passed here must
// therefore be among the users made in SetUp.
uint32_t UidOf(const char* name) {
    const passwd* entry = ::getpwnam(name);
    return entry != nullptr ? entry->pw_uid : 0;
}

// Puts the whole path together: Register installs the decision as accept callback, Run forks a
// peer and accepts its connection, and the interposed accept asks the callback before it returns.
// The outcome is seen from both sides, as an open descriptor here and as the exit status of the
// peer. Groups and users stay for the whole run, whereas listener, callback and held peers belong
// to one test.
class PeerAdmissionSandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        VORN_REQUIRE_SANDBOX();
        // A static initializer runs once per process, so the accounts are made by the first test
        // and reused by the later ones.
        static const bool prepared = [] {
            for (const char* group : {"vornadmin", "vornuser", "vornaudit", "novorn"}) {
                RunCommand(std::string("groupadd ") + group);
            }
            // The second string lists additional groups, separated by commas; an empty one adds
            // none.
            const char* users[][2] = {{"peeradmin", "vornadmin"},
                                      {"peeruser", "vornuser"},
                                      {"peerplain", ""},
                                      {"peerplain2", ""},
                                      {"peerdenied", "vornadmin,novorn"}};
            for (const auto& [user, groups] : users) {
                RunCommand(std::string("useradd -M -N ") + user);
                if (*groups != '\0') {
                    RunCommand(std::string("usermod -a -G ") + groups + " " + user);
                }
            }
            return true;
        }();
        (void)prepared;
        ASSERT_EQ(platform::CreateProcfsParser(m_parser.Ref()), ozu::sOk);
        locator.Offer<ozu::IAllocator>(&allocator);
        locator.Offer<ozu::ITracer>(&tracer);
        locator.Offer<IStartupDataProvider>(&startup);
        locator.Offer<procfs::IParser>(m_parser.get());
        locator.Offer<IEventPublisher>(&publisher);
        startup.data.socketPath = "/run/vorn-admission-test";
        ::unlink(SocketPath());
        // A socket file left at this path would make bind fail, hence the unlink before it. The
        // mode set afterwards lets ordinary users connect, which needs write permission on the
        // socket file.
        m_listener.Reset(vorn_test::Listen(SocketPath()));
        ::chmod(SocketPath(), 0666);
        // Two places for programs: one that only root can change and one that is open to
        // everybody.
        fs::create_directories("/opt/peer");
        fs::create_directories("/opt/open");
        ::chmod("/opt/open", 0777);
        Install("/opt/peer/unknown");
    }

    void TearDown() override {
        SetAcceptCallback(nullptr);
        m_kept.clear();  // lets the holders end
        // The descriptors must be closed by now. A held peer reads until its connection ends, so
        // waiting for it earlier would block forever.
        for (const pid_t pid : m_holders) {
            ::waitpid(pid, nullptr, 0);
        }
        m_listener.Reset();
    }

    static const char* SocketPath() { return "/run/vorn-admission-test"; }

    // A root-owned copy of the test peer at path.
    static void Install(const std::string& path) {
        // Overwriting is needed because several tests install to the same path.
        fs::copy_file(PEER_PROGRAM, path, fs::copy_options::overwrite_existing);
        ::chown(path.c_str(), 0, 0);
        ::chmod(path.c_str(), 0755);
    }

    // No checker is passed, so the class's own default is used and not a scripted one.
    void Register(const OzuRemoteAuthSettings& limits) {
        const auto auth = ozu::objptr_t<OzuRemoteAuth>(
            ozu::detail::ObjectImpl<OzuRemoteAuth, ozu::abi_v2_allocator>::Create(&locator, limits), false);
        SetAcceptCallback(auth.get());
    }

    // Runs program as user (root when null) and decides on its connection: true when admitted. A held
    // peer stays connected until the test ends.
    bool Connect(const std::string& program, const char* user = nullptr, bool hold = false) {
        // The peer compares its second argument with "hold"; any other word makes it leave after
        // the answer.
        return Run({program, SocketPath(), hold ? "hold" : "once"}, user, hold);
    }

    // The same with a command line of its own, whose program ends up as the peer.
    bool Run(const std::vector<std::string>& command, const char* user = nullptr, bool hold = false) {
        const std::string& program = command.front();
        const uint32_t uid = user != nullptr ? UidOf(user) : 0;
        const pid_t child = ::fork();
        if (child == 0) {
            if (uid != 0) {
                const passwd* entry = ::getpwuid(uid);
                // Groups go first, because after setuid the process may no longer change them. The
                // additional groups are dropped altogether, yet peeradmin is still treated as an
                // administrator below, so roles come from the account's memberships and not from
                // the groups of the process.
                if (::setgroups(0, nullptr) != 0 || ::setgid(entry->pw_gid) != 0 || ::setuid(uid) != 0) {
                    _exit(4);
                }
            }
            std::vector<char*> argv;
            for (const std::string& word : command) {
                argv.push_back(const_cast<char*>(word.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            // Reached only when exec fails. _exit leaves without running the destructors and exit
            // handlers copied from the test process.
            _exit(5);
        }
        // The decision is made inside this call. A refusal returns -1, which leaves the descriptor
        // closed.
        ozu::filesystem::UniqueFd fd(::accept(m_listener.Get(), nullptr, nullptr));
        if (fd.IsOpen()) {
            // The byte the peer waits for; without it the peer would report a refusal.
            EXPECT_EQ(::write(fd.Get(), "y", 1), 1);
        }
        // A held peer is not waited for here, as it ends only when its descriptor is closed. Both
        // go into the lists that TearDown clears up.
        if (hold && fd.IsOpen()) {
            m_kept.push_back(std::move(fd));
            m_holders.push_back(child);
            return true;
        }
        // Remembered before the reset, after which the descriptor no longer tells.
        const bool accepted = fd.IsOpen();
        fd.Reset();
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        // The peer's own view must agree: 0 for an answer, 3 for a reset or a close.
        EXPECT_EQ(WEXITSTATUS(status), accepted ? 0 : 3) << program;
        // Prints the trace after any failure so far in this test, not only one from this
        // connection.
        if (::testing::Test::HasFailure()) {
            for (const auto& line : tracer.Lines()) {
                std::cerr << line.level << " " << line.text << "\n";
            }
        }
        return accepted;
    }

    // Searches all lines since the start of the test, at every level, so an earlier connection can
    // supply the match.
    bool Traced(const std::string& text) const {
        for (const auto& line : tracer.Lines()) {
            if (line.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    ozu::testing::CountingAllocator allocator;
    ozu::RecordingTracer tracer;
    vorn_test::FakeStartupData startup;
    vorn_test::RecordingPublisher publisher;
    vorn_test::FakeLocator locator;

private:
    ozu::objptr_t<procfs::IParser> m_parser;
    ozu::filesystem::UniqueFd m_listener;
    // One entry for each pid in m_holders, added together with it.
    std::vector<ozu::filesystem::UniqueFd> m_kept;
    std::vector<pid_t> m_holders;
};

// Root and a user of no product group both get in with the tool at its fixed path, and neither
// connection leads to a signature check.
TEST_F(PeerAdmissionSandboxTest, InstalledControlToolIsAdmittedWithoutASignature) {
    Install(kControlTool);
    Register({100, 40});
    EXPECT_TRUE(Connect(kControlTool));
    EXPECT_TRUE(Connect(kControlTool, "peerplain"));
    EXPECT_TRUE(Traced(std::string("Allow vorn-control ") + kControlTool));
    EXPECT_FALSE(Traced("Check signature for"));
    EXPECT_TRUE(publisher.events.empty());
}

// A process that mounts another program over the control tool's path in a mount namespace of its own
// runs that program under the control tool's name: it is judged by the file it runs, not by the name.
TEST_F(PeerAdmissionSandboxTest, AProgramMountedOverTheControlToolElsewhereIsNotTheControlTool) {
    Install(kControlTool);
    Register({100, 40});
    // The mount is visible only in the new namespace, so the real tool stays in place for
    // everybody else. The exec replaces the shell, which keeps the pid that Run waits for and
    // makes the exit status that of the peer.
    const std::string disguised = std::string("mount --bind /opt/peer/unknown ") + kControlTool +
                                  " && exec " + kControlTool + " " + SocketPath() + " once";
    EXPECT_FALSE(Run({"/usr/bin/unshare", "-m", "sh", "-c", disguised}));
    // A user of no product group does the same in a user namespace, where it may mount.
    if (RunCommand("setpriv --reuid peerplain --regid peerplain --clear-groups unshare -Urm true") == 0) {
        EXPECT_FALSE(Run({"/usr/bin/unshare", "-Urm", "sh", "-c", disguised}, "peerplain"));
    } else {
        std::cerr << "no user namespaces for users here: the user's road is not tried\n";
    }
    EXPECT_FALSE(Traced("Allow vorn-control"));
    EXPECT_FALSE(Traced("Check signature for"));
    // The refusal comes from failing to establish which file the process runs, before a kind or a
    // signature is considered.
    EXPECT_TRUE(Traced("Cannot get image path"));
    // The tool itself still gets in.
    EXPECT_TRUE(Connect(kControlTool, "peerplain"));
}

TEST_F(PeerAdmissionSandboxTest, CopyInAWorldWritableDirectoryIsRefusedAndReported) {
    // The copy belongs to root and has mode 0755, so the directory alone is at fault. That is why
    // the event names /opt/open as the path.
    Install("/opt/open/peer");
    Register({100, 40});
    EXPECT_FALSE(Connect("/opt/open/peer"));
    ASSERT_EQ(publisher.events.size(), 1u);
    const Event& event = publisher.events[0];
    EXPECT_EQ(event.type, types::EventName::RemoteConnectionRejected);
    EXPECT_EQ(Field(event, AdditionalName::Reason), "InvalidPermissions");
    EXPECT_EQ(Field(event, AdditionalName::Path), "/opt/open");
    EXPECT_EQ(Field(event, AdditionalName::Process), "/opt/open/peer");
}

// The same program is judged three times by one auth object, with only its manifest changing. A
// remembered refusal must not outlast a new manifest, and an admission must not outlast a wrong
// one.
TEST_F(PeerAdmissionSandboxTest, UnknownProgramIsAdmittedByItsSignedManifest) {
    const vorn_test::ManifestSigner signer;
    std::ofstream(kTrustedKey) << signer.PublicKeyPem();
    const std::string sha = platform::integrity::FileSha256("/opt/peer/unknown").value();
    Register({100, 40});

    // Each manifest is checked anew; the second refusal of the same program within the minute is not
    // stored again.
    const struct {
        const char* what;
        // Without a value no manifest is written at all.
        std::optional<std::string> checksum;
        bool admitted;
        // Events published by this row alone, as the list is cleared before each one.
        size_t stored;
    } cases[] = {
        {"no manifest", std::nullopt, false, 1},
        {"signed manifest", sha, true, 0},
        {"manifest of another content", std::string(64, 'a'), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        publisher.events.clear();
        // Removes the manifest of an earlier row or run, so that the row without a checksum really
        // finds none.
        fs::remove("/opt/peer/unknown_manifest.xml");
        if (c.checksum) {
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the peer connects. In the last row the signature is valid, and only the 64
            // letters do not match the program's checksum.
            std::ofstream("/opt/peer/unknown_manifest.xml")
                << platform::integrity::FormatManifest(signer.Sign({{"unknown", *c.checksum}}));
        }
        EXPECT_EQ(Connect("/opt/peer/unknown"), c.admitted);
        EXPECT_EQ(publisher.events.size(), c.stored);
        // The last row is refused without an event, so there is nothing to read then.
        if (!c.admitted && !publisher.events.empty()) {
            EXPECT_EQ(publisher.events[0].type, types::EventName::IntegrityCheckFailed);
            EXPECT_EQ(Field(publisher.events[0], AdditionalName::FileName), "/opt/peer/unknown");
        }
    }
    // The two refusals are the first and the third row; the admission between them does not
    // restart the count.
    EXPECT_TRUE(
        Traced("Refusal of uid 0 for '/opt/peer/unknown' not stored again within a minute: 2 refusals "
               "stand for its stored event"));
    fs::remove(kTrustedKey);
}

TEST_F(PeerAdmissionSandboxTest, LimitsCountAdministratorsAndOthersApart) {
    Install(kControlTool);
    Register({1, 1});
    // Held open to take the single user slot for the rest of the test. The next user holds none,
    // and the share of one user is max(1, 1 / 2) = 1, so it is the total, 1 not below 1, that
    // refuses.
    ASSERT_TRUE(Connect(kControlTool, "peerplain", true));
    // The one connection a non-administrator may have is taken; administrators have their own.
    EXPECT_FALSE(Connect(kControlTool, "peerplain2"));
    EXPECT_FALSE(Connect(kControlTool, "peeruser"));
    EXPECT_FALSE(Connect(kControlTool, "peerdenied")) << "novorn makes an administrator an ordinary user";
    EXPECT_TRUE(Traced("Uds limit for non-Admins is reached"));
    // The occupied user slot does not matter here. This peer is held as well, which fills the
    // admin slot and gets root refused next.
    EXPECT_TRUE(Connect(kControlTool, "peeradmin", true));
    EXPECT_FALSE(Connect(kControlTool)) << "root is an administrator too";
    EXPECT_TRUE(Traced("Admin uds limit is reached"));
}

}  // namespace
}  // namespace qel::remote
