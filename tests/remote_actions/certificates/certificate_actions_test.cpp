/*
 * Checks the commands that add, remove and list root certificates, first as objects and then by
 * running them. The first two tests create each command through kMakers and compare object and
 * reference counts before and after. The fixture's tests create commands with one locator, local,
 * and hand a second one, remote, to Exec, where the command finds the FakeStore. A test sets the
 * store's answer, runs a command, then checks the returned text and code, or the exception, and
 * what the store recorded.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "control/printers/result_printers.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/object/module_lock.h"
#include "ozu/text/convert.h"
#include "qel_common/types/result_codes.h"
#include "remote_actions/certificates/add_certificate.h"
#include "remote_actions/certificates/get_certificates_list.h"
#include "remote_actions/certificates/remove_certificate.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace qel::remote_actions;

struct Maker {
    const char* name;
    std::function<ozu::objptr_t<IAction>(ozu::IServiceLocator*)> create;
};

// One entry for each command, so that a test can put the same demands on all three. The "ca.pem"
// here is a name only; a test that runs the add command has to create it with a readable file
// instead.
const Maker kMakers[] = {
    {"add", [](ozu::IServiceLocator* locator) { return AddCertificate::Create(locator, "ca.pem"); }},
    {"remove", [](ozu::IServiceLocator* locator) { return RemoveCertificate::Create(locator, "AB"); }},
    {"list", [](ozu::IServiceLocator* locator) { return GetCertificatesList::Create(locator); }},
};

// The certificate commands live on the process heap and hold nothing of the locator but its tracer.
TEST(CertificateActionsTest, LiveOnTheHeapWithTheTracer) {
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        vorn_test::ComponentLocator locator;
        // The counts are compared with these starting values and not with fixed numbers, since
        // other objects may already be counted in the process.
        const std::uint32_t objects = ozu::GetModuleObjectCount();
        const std::uint32_t tracerReferences = locator.tracer.References();
        {
            // The inner scope ends the command's life before the last two checks, which expect
            // both counts back at their starting values.
            ozu::objptr_t<IAction> action = maker.create(&locator);
            EXPECT_EQ(ozu::GetModuleObjectCount(), objects + 1);
            // The command's memory did not come from the allocator that the locator offers.
            EXPECT_EQ(locator.allocator.m_allocations, 0);
            EXPECT_EQ(locator.tracer.References(), tracerReferences + 1);
            // The locator is a local variable of the loop body, so a command that kept a reference
            // to it could outlive it.
            EXPECT_EQ(locator.References(), 0u);

            void* view = nullptr;
            EXPECT_EQ(action->QueryInterface(ozu::IidOf<IAction>(), &view), ozu::sOk);
            EXPECT_EQ(view, action.get());
            // Gives back the reference that the successful query handed out through view. Without
            // it the command would outlive its pointer and the object count below would stay one
            // too high.
            action->Release();
            EXPECT_EQ(action->QueryInterface(ozu::IidOf<IParser>(), &view), ozu::eNoInterface);
        }
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
        EXPECT_EQ(locator.tracer.References(), tracerReferences);
    }
}

TEST(CertificateActionsTest, ALocatorWithoutATracerMakesNone) {
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        vorn_test::ComponentLocator locator;
        // The locator now answers a request for the tracer with this code, and the exception has
        // to carry both the code and the interface asked for.
        locator.Refuse<ozu::ITracer>(ozu::eAccessDenied);
        const std::uint32_t objects = ozu::GetModuleObjectCount();
        try {
            maker.create(&locator);
            ADD_FAILURE() << "created";
        } catch (const ozu::GetInterfaceException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
            EXPECT_EQ(e.InterfaceId(), ozu::IidOf<ozu::ITracer>());
        }
        // The failed creation must leave nothing behind: an object counted during construction has
        // to be counted out again when the exception leaves it.
        EXPECT_EQ(ozu::GetModuleObjectCount(), objects);
    }
}

}  // namespace

namespace {

using qel::root_certificates::Certificate;
using qel::root_certificates::CertificatesList;

// The service's root certificate store as the commands see it: it answers as the test says and keeps
// what it was handed.
class FakeStore : public vorn_test::StackObject<qel::root_certificates::ICertificateManager> {
public:
    // Fills the list even when result is a failure, so a command has to go by the code and not by
    // whether certificates arrived.
    result_t GetCertificatesList(CertificatesList& list) const override {
        list = certificates;
        return result;
    }
    result_t SyncPolicyCertificates(const CertificatesList&, bool) override { return ozu::eNotImplemented; }
    // Records the request before answering, so requests that the store turns down are seen by the
    // tests too.
    result_t AddCertificate(const ozu::types::blob_t& bytes, const qel::InitiatorInfo& initiator) override {
        added.push_back(bytes);
        initiators.push_back(initiator);
        return result;
    }
    result_t RemoveCertificate(const ozu::types::string8_t& fingerprint,
                               const qel::InitiatorInfo& initiator) override {
        // Copies by pointer and length, which keeps the record valid after the caller's string is
        // gone and would keep zero bytes in it.
        removed.emplace_back(fingerprint.data(), fingerprint.size());
        initiators.push_back(initiator);
        return result;
    }

    // One answer shared by the list, add and remove requests; a test that changes it changes it
    // for its later commands as well.
    result_t result = ozu::sOk;
    CertificatesList certificates;
    std::vector<ozu::types::blob_t> added;
    std::vector<std::string> removed;
    std::vector<qel::InitiatorInfo> initiators;
};

class CertificateCommandsTest : public ::testing::Test {
protected:
    CertificateCommandsTest() { remote.Offer<qel::root_certificates::ICertificateManager>(&store); }

    // Runs after every test of the fixture: each add or remove that reached the store must name
    // the user as initiator and carry no user data. List requests record no initiator, so for them
    // the loop has nothing to check.
    void TearDown() override {
        for (const qel::InitiatorInfo& initiator : store.initiators) {
            EXPECT_EQ(initiator.initiator, qel::types::Initiator::User);
            EXPECT_FALSE(initiator.user.has_value());
        }
    }

    // A file of the given bytes in the test's temporary folder.
    std::string File(const std::string& bytes) {
        const std::string path = ::testing::TempDir() + "certificate_commands_test.pem";
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the path is returned. The path is the same for each call, and a later
        // call replaces the earlier content.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    vorn_test::ComponentLocator local;
    vorn_test::FakeLocator remote;
    FakeStore store;
};

struct Outcome {
    result_t answer;
    const char* text;  // nullptr: the command throws ActionInvalidResultException with the answer
};

// The command's result for the store's answer: the outcome's text with the answer as its code, or the
// failure text with the answer.
void ExpectOutcome(IAction& action, ozu::IServiceLocator* remote, const Outcome& outcome,
                   const char* failure) {
    if (outcome.text == nullptr) {
        try {
            action.Exec(remote);
            ADD_FAILURE() << "no exception";
        } catch (const ActionInvalidResultException& e) {
            EXPECT_STREQ(e.what(), failure);
            EXPECT_EQ(e.Code(), outcome.answer);
        }
        // The command has already run above; going on would run it a second time and send the
        // store another request.
        return;
    }
    const qel::CommandResult result = action.Exec(remote);
    EXPECT_EQ(result.text, outcome.text);
    EXPECT_EQ(result.code, outcome.answer);
}

TEST_F(CertificateCommandsTest, AddSendsTheFileAndSaysWhatTheStoreAnswered) {
    // The texts belong to exact codes. The policy code comes back as an ordinary result, while the
    // other two errors throw, and so does 2, which matches none of the codes with a text.
    const Outcome outcomes[] = {
        {ozu::sOk, "Certificate was added"},
        {ozu::sFalse, "Certificate already exists"},
        {qel::eBlockedByPolicy, "Operation is prohibited by policy"},
        {ozu::eAccessDenied, nullptr},
        {ozu::eInvalidArgument, nullptr},
        {2, nullptr},
    };
    // The length is given because the text has a zero byte inside: built from the pointer alone,
    // the string would end after "-----BEGIN", 10 bytes. The literal has 10 + 1 + 11 + 5 + 1 = 28
    // characters, and the 29th byte is its closing zero, so the file ends in a zero byte as well.
    const std::string path = File(std::string("-----BEGIN\0CERTIFICATE-----\n", 29));
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.answer);
        store.result = outcome.answer;
        // Emptied for each outcome, so that the size of 1 checked below counts this run alone.
        store.added.clear();
        ExpectOutcome(*AddCertificate::Create(&local, path), &remote, outcome, "Failed to add certificate");
        // Stops the test here if nothing was recorded, because the next check reads the first
        // element.
        ASSERT_EQ(store.added.size(), 1u);
        EXPECT_EQ(std::string(store.added[0].begin(), store.added[0].end()),
                  std::string("-----BEGIN\0CERTIFICATE-----\n", 29));
    }
}

TEST_F(CertificateCommandsTest, AFileThatCannotBeReadIsSaidWithoutAskingTheService) {
    // One path that does not exist and one that exists but is a folder, which has no content to
    // read as a file.
    for (const std::string& path : {std::string("/nonexistent/ca.pem"), ::testing::TempDir()}) {
        const qel::CommandResult result = AddCertificate::Create(&local, path)->Exec(&remote);
        EXPECT_EQ(result.text, "Failed to read certificate from file '" + path + "'");
        EXPECT_EQ(result.code, ozu::eFail);
    }
    // The file is read before the store is looked up, so a failed read ends the command with no
    // fetch from the remote locator.
    EXPECT_EQ(remote.Fetches(), 0);
}

TEST_F(CertificateCommandsTest, WithoutAStoreTheCommandsFail) {
    vorn_test::FakeLocator empty;
    empty.Refuse<qel::root_certificates::ICertificateManager>(ozu::eAccessDenied);
    const std::string path = File("x");
    for (const Maker& maker : kMakers) {
        SCOPED_TRACE(maker.name);
        // The add command needs a readable file here. With the "ca.pem" of kMakers it could return
        // its text about the unreadable file before it asks for the store, and the expected
        // exception would not come.
        const ozu::objptr_t<IAction> action =
            std::string(maker.name) == "add" ? AddCertificate::Create(&local, path) : maker.create(&local);
        try {
            action->Exec(&empty);
            ADD_FAILURE() << "no exception";
        } catch (const ozu::CheckResultFailedException& e) {
            EXPECT_EQ(e.GetResult(), ozu::eAccessDenied);
            // The description is UTF-16 and is converted for the search. Only this part of it is
            // fixed; other text may stand around it.
            EXPECT_NE(ozu::text::Utf16ToUtf8<std::string>(e.GetDescription())
                          .find("Cannot get root_certificates::ICertificateManager interface"),
                      std::string::npos);
        }
    }
}

TEST_F(CertificateCommandsTest, TheListHasItsCountAndABlockACertificate) {
    EXPECT_EQ(GetCertificatesList::Create(&local)->Exec(&remote).text, "") << "no certificates, no text";

    Certificate first;
    first.subject = "CN=First";
    first.issuer = "CN=Root";
    first.serialNumber = "01";
    first.sha256Fingerprint = "AA11";
    Certificate second = first;
    second.subject = "CN=Second";
    second.sha256Fingerprint = "BB22";
    store.certificates = {first, second};
    const qel::CommandResult result = GetCertificatesList::Create(&local)->Exec(&remote);
    EXPECT_EQ(result.code, ozu::sOk);
    std::ostringstream expected;
    // The expected text uses the same printer as the control tool, so this test fixes the heading,
    // the order and the extra line break after each certificate, not the layout of the fields.
    expected << "List of certificates (2):\n";
    qel::control::PrintCertificates(expected, first) << '\n';
    qel::control::PrintCertificates(expected, second) << '\n';
    EXPECT_EQ(result.text, expected.str());
    EXPECT_NE(result.text.find("SHA-256 fingerprint:"), std::string::npos);

    // For the list sFalse is a failure too, unlike for the add command. The store still hands out
    // both certificates here, and the command must not print them.
    for (const result_t answer : {ozu::sFalse, ozu::eAccessDenied}) {
        store.result = answer;
        try {
            GetCertificatesList::Create(&local)->Exec(&remote);
            ADD_FAILURE() << "no exception for " << answer;
        } catch (const ActionInvalidResultException& e) {
            EXPECT_STREQ(e.what(), "Failed to get list of certificates");
            EXPECT_EQ(e.Code(), answer);
        }
    }
}

TEST_F(CertificateCommandsTest, RemoveHandsOnTheIdentifierAsTyped) {
    // Here sFalse has no text and throws, while the code for a missing certificate gives a text
    // that quotes the identifier.
    const Outcome outcomes[] = {
        {ozu::sOk, "Certificate was removed"},
        {ozu::eNotFound, "Failed to find certificate: '../../etc/passwd'"},
        {qel::eBlockedByPolicy, "Operation is prohibited by policy"},
        {ozu::sFalse, nullptr},
        {ozu::eAccessDenied, nullptr},
    };
    for (const Outcome& outcome : outcomes) {
        SCOPED_TRACE(outcome.answer);
        store.result = outcome.answer;
        store.removed.clear();
        // The identifier is plainly no fingerprint, which shows that the command does not check
        // its form but leaves the answer to the store.
        ExpectOutcome(*RemoveCertificate::Create(&local, "../../etc/passwd"), &remote, outcome,
                      "Failed to remove certificate");
        // Comparing the whole vector checks both that there was one request and that its text is
        // unchanged.
        EXPECT_EQ(store.removed, std::vector<std::string>{"../../etc/passwd"});
    }
}

}  // namespace
