/*
 * Runs the whole control tool inside the test process, with fakes in place of the service manager,
 * the transport and the service. A test sets the results that the fakes should return, calls Run
 * with command words, and then reads the two text streams and what the fakes noted: addresses,
 * states, and the numbers of stops, closes and deactivations. The fakes reach the tool through
 * FakeInfrastructure, which hands out FakeRoot as its locator. This makes it possible to check the
 * order of steps and the cleanup after a failure.
 */
#include "control/app/quv4fs_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "ozu/util/rtl_impl/meta_info_provider.h"
#include "qel_common/settings/scan_settings.h"
#include "qel_common/transport/marshal.h"
#include "qel_common/transport/transport_interfaces.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "tests/support/fake_locator.h"
#include "tests/support/heap_allocator.h"
#include "tests/support/stack_object.h"

namespace {

using namespace app_core::loader;
using namespace ozu::remoting;

using vorn_test::StackObject;

// Counts the shutdowns of the transport, so a test can tell whether a run that got the transport
// also let go of it.
class FakeActivation : public StackObject<ITransportActivation> {
public:
    result_t Deactivate() override {
        ++deactivations;
        return ozu::sOk;
    }
    int deactivations = 0;
};

class FakeTransport : public StackObject<ITransportComponent> {
public:
    explicit FakeTransport(FakeActivation& activation) : m_activation(activation) {}
    // The activation is a separate object reached through the transport, so its interface is
    // answered here and any other id is left to the base class.
    result_t QueryInterface(ozu::iid_t iid, void** out) override {
        if (iid == ozu::IidOf<ITransportActivation>()) {
            // The pointer handed out carries a reference for the caller to release; the other
            // fakes that hand out objects do the same.
            m_activation.AddRef();
            *out = static_cast<ITransportActivation*>(&m_activation);
            return ozu::sOk;
        }
        return StackObject::QueryInterface(iid, out);
    }

private:
    FakeActivation& m_activation;
};

// A connection that is always up but leads to a service without any objects. A command therefore
// gets through connecting and fails only when it asks for what it needs.
class FakeConnection : public StackObject<ozu::IORPCConnection> {
public:
    result_t IsConnected(bool& connected) override {
        connected = true;
        return ozu::sOk;
    }
    result_t GetServiceLocator(ozu::IServiceLocator** out) override {
        remote.AddRef();
        *out = &remote;
        return ozu::sOk;
    }
    result_t SetCallTimeout(uint32_t) override { return ozu::sOk; }
    result_t GetPeerCredentials(uint32_t&, uint32_t&, uint32_t&) override { return ozu::sOk; }
    result_t Close() override {
        ++closes;
        return ozu::sOk;
    }
    vorn_test::FakeLocator remote;  // the service offers nothing
    int closes = 0;
};

class FakeConnectionFactory : public StackObject<IORPCConnectionFactory> {
public:
    result_t CreateRemoteRpc(const utils::anyptr_t& settings, ozu::IORPCConnection** out) override {
        // The settings come without a static type; the fake relies on the tool having put a
        // ConnectionSettings in them.
        const auto* connectionSettings = settings.As<ConnectionSettings>();
        // Noted before the result is decided, so refused attempts are listed too and an empty list
        // proves that nobody tried to connect.
        addresses.emplace_back(connectionSettings->address.c_str());
        if (OZU_FAILED(connectResult)) {
            return connectResult;
        }
        connection.AddRef();
        *out = &connection;
        return ozu::sOk;
    }
    // Connecting fails unless a test sets this to success.
    result_t connectResult = static_cast<result_t>(0x80010106);
    FakeConnection connection;
    std::vector<std::string> addresses;
};

// Notes the interfaces the tool had the transport carry, and how many connections it had asked for by
// then.
class FakeCarriedInterfaces : public StackObject<ICarriedInterfaces> {
public:
    explicit FakeCarriedInterfaces(const FakeConnectionFactory& factory) : m_factory(factory) {}
    result_t Carry(const InterfaceInfo* const* infos, uint32_t count) override {
        // Each call overwrites the count. The list of addresses only grows, so after several calls
        // this holds the largest count, and 0 means that every call came before the first
        // connection.
        connectionsBefore = m_factory.addresses.size();
        for (uint32_t i = 0; i < count; ++i) {
            carried.insert(infos[i]->iid);
        }
        return ozu::sOk;
    }
    std::set<ozu::iid_t> carried;
    size_t connectionsBefore = 0;

private:
    const FakeConnectionFactory& m_factory;
};

// Notes which structures the tool made known before it received anything.
class FakeMetaInfo : public StackObject<ozu::IMetaInfoProvider> {
public:
    result_t RegisterMetaInfo(const ozu::SerObjMetaInfo* info) override {
        // Both ways of registering fill the same set, so a test need not know which one the tool
        // uses for a structure.
        registered.insert(info->id);
        return ozu::sOk;
    }
    result_t RegisterMetaInfoSource(const ozu::SerObjMetaInfoSource* source) override {
        registered.insert(source->id);
        return ozu::sOk;
    }
    result_t GetMetaInfo(ozu::types::serid_t, const ozu::SerObjMetaInfo** out) override {
        *out = nullptr;
        // Lookups find nothing, even for what was registered: this fake only takes notes.
        return ozu::eMetaInfoNotFound;
    }
    std::set<ozu::types::serid_t> registered;
};

// The tool's root locator: the parsers and actions take their memory from its allocator; the transport,
// the connection factory and the meta information are its too.
class FakeRoot : public vorn_test::FakeLocator {
public:
    FakeRoot() {
        Offer<ozu::IAllocator>(&allocator)
            .Offer<ozu::ITracer>(&tracer)
            .Offer<ITransportComponent>(&transport);
        Offer<IORPCConnectionFactory>(&factory).Offer<ozu::IMetaInfoProvider>(&metaInfo);
        Offer<ICarriedInterfaces>(&carried);
    }

    vorn_test::HeapAllocator allocator;
    ozu::RecordingTracer tracer;
    FakeActivation activation;
    // Declared after the activation it refers to, just as carried comes after factory, so that the
    // object referred to is built first and destroyed last.
    FakeTransport transport{activation};
    FakeConnectionFactory factory;
    FakeCarriedInterfaces carried{factory};
    FakeMetaInfo metaInfo;
};

// Gives the tool its root locator and notes how the service manager is started and stopped. A
// start that is to fail still notes its manifest name.
class FakeInfrastructure : public StackObject<IApplicationInfrastructureLoader> {
public:
    explicit FakeInfrastructure(FakeRoot& root) : m_root(root) {}
    result_t GetRootServiceLocator(ozu::IServiceLocator** out) override {
        m_root.AddRef();
        *out = &m_root;
        return ozu::sOk;
    }
    result_t StartServiceManager(const ServiceManagerParameters& parameters) override {
        // Copied into a string of its own, so that it can be read after Run has returned.
        manifest = ozu::types::string16_t(parameters.manifestName);
        return startResult;
    }
    result_t StopServiceManager() override {
        ++stops;
        return ozu::sOk;
    }
    result_t startResult = ozu::sOk;
    ozu::types::string16_t manifest;
    int stops = 0;

private:
    FakeRoot& m_root;
};

class FakeReporter : public StackObject<IApplicationStateReporter> {
public:
    // Only the state is kept; the other three values are ignored.
    result_t StateChanged(uint32_t state, uint32_t, uint32_t, result_t) override {
        states.push_back(state);
        return reportResult;
    }
    result_t reportResult = ozu::sOk;
    std::vector<uint32_t> states;
};

class ControlRunTest : public ::testing::Test {
protected:
    // The words begin with the first option, without a program name, and no null pointer ends the
    // array, so the count alone bounds it. Each call makes a new control object, but the streams
    // and the fakes keep what they gathered from earlier calls in the same test.
    result_t Run(std::vector<const char*> arguments) {
        m_startup.socketPath = "/run/test.sock";
        qel::control::Quv4FsControl control(m_startup, static_cast<int>(arguments.size()), arguments.data(),
                                            m_out, m_err);
        return control.Run(&m_infrastructure, &m_reporter);
    }

    qel::loader::StartupData m_startup;
    FakeRoot m_root;
    FakeInfrastructure m_infrastructure{m_root};
    FakeReporter m_reporter;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(ControlRunTest, HelpIsAnsweredWithoutConnecting) {
    EXPECT_EQ(Run({"--help"}), ozu::sOk);
    EXPECT_EQ(m_out.str().rfind("Command Help: \n", 0), 0u);
    EXPECT_EQ(m_err.str(), "");
    EXPECT_TRUE(m_root.factory.addresses.empty());
    // Starting is the only state reported in the whole run, and it is reported once.
    EXPECT_EQ(m_reporter.states, std::vector<uint32_t>{IApplicationStateReporter::Starting});
    EXPECT_EQ(m_infrastructure.manifest, ozu::types::string16_t(u"vorn-control.esm"));
    // A run that ends with help still stops the service manager and deactivates the transport.
    EXPECT_EQ(m_infrastructure.stops, 1);
    EXPECT_EQ(m_root.activation.deactivations, 1);
}

TEST_F(ControlRunTest, UnknownCommandIsRefusedBeforeConnecting) {
    EXPECT_EQ(Run({"--no-such-command"}), ozu::sFalse);
    EXPECT_EQ(m_err.str(), "Unknown command: '--no-such-command'\n");
    EXPECT_TRUE(m_root.factory.addresses.empty());
}

TEST_F(ControlRunTest, ServiceNotReachableIsExplained) {
    EXPECT_EQ(Run({"-T", "--get-task-list"}), 0x2D280041);
    EXPECT_EQ(m_err.str(), "Could not connect to 'Vorn 1.0 for Linux'\n");
    // One entry means a single attempt, without a retry, at the socket path that came with the
    // startup data.
    EXPECT_EQ(m_root.factory.addresses, std::vector<std::string>{"/run/test.sock"});
    EXPECT_EQ(m_root.activation.deactivations, 1);
}

TEST_F(ControlRunTest, ConnectedCommandRunsAndItsConnectionIsClosed) {
    // Has to be set before Run, because the factory refuses connections by default.
    m_root.factory.connectResult = ozu::sOk;
    // The service gives no task manager: the command's failure is reported.
    EXPECT_EQ(Run({"--get-task-list"}), ozu::eFail);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_err.str(), "System Error: 0x80000001\n");
    // The connection is closed although the command on it failed.
    EXPECT_EQ(m_root.factory.connection.closes, 1);
    // The transport carries what the command calls before the connection is made.
    EXPECT_TRUE(m_root.carried.carried.contains(ozu::IidOf<qel::IQelTaskManager>()));
    // The count alone would also be 0 if nothing had been carried, so it proves the order only
    // together with the check above it.
    EXPECT_EQ(m_root.carried.connectionsBefore, 0u);
    // Task records come with their settings, which can only be received when their type is known.
    EXPECT_TRUE(m_root.metaInfo.registered.contains(ozu::meta::MetaInfoOf<qel::settings::ODSSettings>().id));
}

TEST_F(ControlRunTest, EarlyFailuresEndTheRunSilently) {
    m_reporter.reportResult = ozu::eFail;
    EXPECT_EQ(Run({"--help"}), ozu::eFail);
    // Reset so that the second run gets past the reporter and fails at the start of the service
    // manager instead.
    m_reporter.reportResult = ozu::sOk;
    m_infrastructure.startResult = ozu::eAccessDenied;
    EXPECT_EQ(Run({"--help"}), ozu::eAccessDenied);
    EXPECT_EQ(m_out.str(), "");
    EXPECT_EQ(m_err.str(), "");
    // Neither run came far enough to have a transport to deactivate, and the checks above show
    // that neither printed anything.
    EXPECT_EQ(m_root.activation.deactivations, 0);
}

TEST_F(ControlRunTest, MissingTransportIsReported) {
    // Takes the transport out of the locator. By then the service manager is running, so this
    // failure is printed and the manager is stopped, unlike in the early failures above.
    m_root.Refuse<ITransportComponent>();
    EXPECT_EQ(Run({"--help"}), ozu::eFail);
    EXPECT_EQ(m_err.str(), "Error: Cannot initialize transport\n");
    EXPECT_EQ(m_infrastructure.stops, 1);
}

TEST_F(ControlRunTest, CommandLineTraceHidesPasswords) {
    // The result is ignored, since only the trace matters here; --help keeps the run from
    // connecting.
    Run({"--help", "--proxy", "http:user:secret@proxy:3128"});
    bool found = false;
    for (const auto& line : m_root.tracer.Lines()) {
        if (line.text.rfind("cmd: ", 0) == 0) {
            found = true;
            EXPECT_EQ(line.level, ozu::eTraceDebug);
            EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
        }
    }
    // Without this the test would pass when no command line was traced at all.
    EXPECT_TRUE(found);
}

}  // namespace
