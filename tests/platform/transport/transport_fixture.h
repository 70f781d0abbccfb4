#pragma once
// What the transport tests share: a root locator with the services values need and the transport, the
// test interface IValueEcho, a receiver of remote events that records what it gets, and a running
// server whose connections see an echo and a subscription.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ozu/object/object.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/binary_serializer/binary_serializer.h"
#include "platform/meta_info/meta_info_registry.h"
#include "platform/root_locator/root_locator.h"
#include "platform/transport/services.h"
#include "platform/transport/transport.h"
#include "qel_common/transport/transport_interfaces.h"
#include "remote/remote_interfaces/carried_interfaces.h"
#include "tests/support/fake_locator.h"

namespace transport_test {

using ozu::objptr_t;
using ozu::types::string16_t;
using ozu::types::string8_t;
using ozu::types::vector_t;

// A described structure: it travels through the binary serializer.
struct Sample {
    uint32_t code = 0;
    string8_t name;
    vector_t<uint16_t> values;
    ozu::optional_t<string16_t> note;
};

}  // namespace transport_test

template <>
struct ozu::meta::Described<transport_test::Sample> {
    using T = transport_test::Sample;
    static constexpr ozu::types::serid_t kId = 0x5A3E11C7;
    static constexpr const char* kName = "Sample";
    static constexpr auto kFields = std::tuple{OZU_META_FIELD(T, code), OZU_META_FIELD(T, name),
                                               OZU_META_FIELD(T, values), OZU_META_FIELD(T, note)};
};

namespace transport_test {

// Answers every call from what it was given, so that each value is seen both ways.
class IValueEcho : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x7E57E501);

    // The outputs are the inputs transformed: text reversed, numbers doubled, the note as it came,
    // the sample with its code increased.
    virtual result_t Mirror(const string8_t& text, const vector_t<uint32_t>& numbers,
                            const ozu::optional_t<string16_t>& note, const Sample& sample,
                            string8_t& textBack, vector_t<uint32_t>& numbersBack,
                            ozu::optional_t<string16_t>& noteBack, Sample& sampleBack) = 0;
    // Appends u"more" to items and returns the given code.
    virtual result_t Append(vector_t<string16_t>& items, result_t code) = 0;
    // mode 1 throws std::bad_alloc, mode 2 std::runtime_error.
    virtual result_t Throw(uint32_t mode) = 0;
    // A new echo object, for the release test.
    virtual result_t MakeChild(IValueEcho** child) = 0;
    // Returns sOk once count calls of Gather are inside at the same time, eTimeout when they do not get
    // there within a generous while.
    virtual result_t Gather(uint32_t count) = 0;
    // Increases the code of the sample when there is one (sOk); sFalse for none.
    virtual result_t Bump(Sample* sample) = 0;

protected:
    ~IValueEcho() = default;
};

}  // namespace transport_test

#define TRANSPORT_TEST_VALUE_ECHO_METHODS(M)                                                                \
    M(Mirror,                                                                                               \
      (const transport_test::string8_t& text, const transport_test::vector_t<uint32_t>& numbers,            \
       const ozu::optional_t<transport_test::string16_t>& note, const transport_test::Sample& sample,       \
       transport_test::string8_t& textBack, transport_test::vector_t<uint32_t>& numbersBack,                \
       ozu::optional_t<transport_test::string16_t>& noteBack, transport_test::Sample& sampleBack),          \
      (text, numbers, note, sample, textBack, numbersBack, noteBack, sampleBack))                           \
    M(Append, (transport_test::vector_t<transport_test::string16_t> & items, result_t code), (items, code)) \
    M(Throw, (uint32_t mode), (mode))                                                                       \
    M(MakeChild, (transport_test::IValueEcho * *child), (child))                                            \
    M(Gather, (uint32_t count), (count))                                                                    \
    M(Bump, (transport_test::Sample * sample), (sample))
OZU_REMOTE_INTERFACE(transport_test::IValueEcho, TRANSPORT_TEST_VALUE_ECHO_METHODS);

namespace transport_test {

// Declared for the transport like any remote interface, but nobody has it carried.
class IUncarried : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x7E57E502);
    virtual result_t Ping() = 0;

protected:
    ~IUncarried() = default;
};

}  // namespace transport_test

#define TRANSPORT_TEST_UNCARRIED_METHODS(M) M(Ping, (), ())
OZU_REMOTE_INTERFACE(transport_test::IUncarried, TRANSPORT_TEST_UNCARRIED_METHODS);

namespace transport_test {

class Uncarried : public ozu::object::Ifaces<IUncarried> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    result_t Ping() override { return ozu::sOk; }
};

inline std::atomic<int> g_liveEchoes{0};

class ValueEcho : public ozu::object::Ifaces<IValueEcho> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;
    ValueEcho() { ++g_liveEchoes; }
    ~ValueEcho() { --g_liveEchoes; }

    result_t Mirror(const string8_t& text, const vector_t<uint32_t>& numbers,
                    const ozu::optional_t<string16_t>& note, const Sample& sample, string8_t& textBack,
                    vector_t<uint32_t>& numbersBack, ozu::optional_t<string16_t>& noteBack,
                    Sample& sampleBack) override {
        std::string reversed(text.data(), text.size());
        std::reverse(reversed.begin(), reversed.end());
        textBack = string8_t(reversed.c_str());
        numbersBack.clear();
        for (const uint32_t number : numbers) {
            numbersBack.push_back(number * 2);
        }
        noteBack = note;
        sampleBack = sample;
        sampleBack.code = sample.code + 1;
        return ozu::sOk;
    }

    result_t Append(vector_t<string16_t>& items, result_t code) override {
        items.push_back(string16_t(u"more"));
        return code;
    }

    result_t Throw(uint32_t mode) override {
        if (mode == 1) {
            throw std::bad_alloc();
        }
        throw std::runtime_error("echo failed");
    }

    result_t MakeChild(IValueEcho** child) override {
        objptr_t<ValueEcho> made;
        const result_t result = ozu::CreateInstance(nullptr, made.Ref());
        if (OZU_SUCCEEDED(result)) {
            *child = made.Detach();
        }
        return result;
    }

    result_t Gather(uint32_t count) override {
        std::unique_lock lock(m_mutex);
        ++m_inside;
        ++m_gathering;
        m_changed.notify_all();
        const bool gathered = m_changed.wait_for(lock, gatherWait, [&] { return m_inside >= count; });
        --m_gathering;
        return gathered ? ozu::sOk : ozu::eTimeout;
    }

    result_t Bump(Sample* sample) override {
        if (sample == nullptr) {
            return ozu::sFalse;
        }
        ++sample->code;
        return ozu::sOk;
    }

    // The calls of Gather that are still waiting.
    uint32_t Gathering() {
        std::lock_guard lock(m_mutex);
        return m_gathering;
    }
    // Waits until count calls of Gather wait; false when they do not come within a generous while.
    bool WaitForGathering(uint32_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_gathering >= count; });
    }

    // How long Gather waits for the others.
    std::chrono::milliseconds gatherWait{30000};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint32_t m_inside = 0;
    uint32_t m_gathering = 0;
};

// Records the events it receives and the threads it ran on.
class RecordingReceiver : public ozu::object::Ifaces<qel::IRemoteEventsReceiver> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t OnMessageReceive(const qel::Event& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        m_eventThreads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
        return ozu::sOk;
    }

    result_t GetReceiverName(string16_t& name) const override {
        std::unique_lock lock(m_mutex);
        m_nameThreads.push_back(std::this_thread::get_id());
        // A held receiver answers only once it is let go (the timeout test).
        m_changed.wait(lock, [this] { return !m_hold; });
        name = string16_t(u"recorder");
        return ozu::sOk;
    }

    void Hold(bool hold) {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
        m_changed.notify_all();
    }

    // Waits until count events have come; false when they do not come within a generous while.
    bool WaitForEvents(size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_events.size() >= count; });
    }

    std::vector<qel::Event> Events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<std::thread::id> EventThreads() const {
        std::lock_guard lock(m_mutex);
        return m_eventThreads;
    }
    std::vector<std::thread::id> NameThreads() const {
        std::lock_guard lock(m_mutex);
        return m_nameThreads;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<qel::Event> m_events;
    std::vector<std::thread::id> m_eventThreads;
    mutable std::vector<std::thread::id> m_nameThreads;
    bool m_hold = false;
};

// A root locator with the allocator, binary serializer, meta information and the transport, and one
// activation of it.
struct Platform {
    objptr_t<platform::RootLocator> root;
    objptr_t<ozu::remoting::ITransportActivation> activation;

    Platform() {
        platform::CreateRootLocator(root.Ref());
        objptr_t<ozu::IAllocator> allocator;
        platform::CreateHeapAllocator(allocator.Ref());
        root->Register(allocator);
        platform::AddMetaInfoServices(*root);
        objptr_t<ozu::IBinarySerializer> serializer;
        platform::CreateBinarySerializer(serializer.Ref());
        root->Register(serializer);
        platform::transport::AddTransportServices(*root);
        qel::remote::CarryInterfaces(root.get());
        objptr_t<ozu::remoting::ICarriedInterfaces> carried;
        ozu::GetInterface(root, carried.Ref());
        const ozu::remoting::InterfaceInfo* const echo[] = {&ozu::remoting::InterfaceOf<IValueEcho>()};
        carried->Carry(echo, 1);
        objptr_t<ozu::remoting::ITransportComponent> component;
        ozu::GetInterface(root, component.Ref());
        ozu::query_interface_cast(component, activation.Ref());
    }

    ~Platform() {
        if (activation) {
            activation->Deactivate();
        }
        activation.reset();
        root->Clear();
    }

    // A client connection to path.
    result_t Connect(const std::string& path, objptr_t<ozu::IORPCConnection>& connection,
                     uint32_t timeoutMs = 0) {
        objptr_t<ozu::remoting::IORPCConnectionFactory> factory;
        const result_t result = ozu::GetInterface(root, factory.Ref());
        if (OZU_FAILED(result)) {
            return result;
        }
        ozu::remoting::ConnectionSettings settings;
        settings.callTimeoutMs = timeoutMs;
        settings.address = string8_t(path.c_str());
        return factory->CreateRemoteRpc(utils::MakeAnyptr(settings), connection.Ref());
    }
};

// The event bus's subscription as far as the tests need it: Subscribe asks the receiver for its name
// (a call back into the subscribing client, nested in its call) and keeps it.
class SubscriptionDouble : public ozu::object::Ifaces<qel::IRemoteEventsSubscription> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Subscribe(qel::IRemoteEventsReceiver* receiver, const qel::EventFilter&,
                       const ozu::optional_t<qel::UserCred>&) override {
        string16_t name;
        const result_t named = receiver->GetReceiverName(name);
        std::lock_guard lock(m_mutex);
        m_nameResult = named;
        if (OZU_FAILED(named)) {
            return named;
        }
        if (m_receiver.get() == receiver) {
            return ozu::eFail;  // already subscribed
        }
        m_receiver = receiver;
        m_name = name;
        m_changed.notify_all();
        return ozu::sOk;
    }

    result_t Unsubscribe(qel::IRemoteEventsReceiver* receiver) override {
        std::lock_guard lock(m_mutex);
        if (!m_receiver || m_receiver.get() != receiver) {
            return ozu::eFail;
        }
        m_receiver.reset();
        return ozu::sOk;
    }

    objptr_t<qel::IRemoteEventsReceiver> Receiver() {
        std::lock_guard lock(m_mutex);
        return m_receiver;
    }
    string16_t Name() {
        std::lock_guard lock(m_mutex);
        return m_name;
    }
    // Waits for a subscription; false when none comes within a generous while.
    bool WaitForReceiver() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30),
                                  [this] { return m_receiver.get() != nullptr; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    objptr_t<qel::IRemoteEventsReceiver> m_receiver;
    string16_t m_name;
    result_t m_nameResult = ozu::sOk;
};

// The service's side of the server: binds one locator to every connection (unless told not to) and
// notes the thread each connection was established on.
class CallbackDouble : public ozu::object::Ifaces<ozu::remoting::IORPCServerCallback> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t OnTimeout() override { return ozu::sOk; }

    result_t OnEstablished(ozu::IORPCConnection* connection) override {
        objptr_t<ozu::remoting::IORPCConnectionAccessControl> access;
        ozu::query_interface_cast(connection, access.Ref());
        std::unique_lock lock(m_mutex);
        if (m_holdNext) {
            // Keeps the accepting thread, as a slow admission would, until the test lets it go.
            m_holdNext = false;
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return !m_held; });
        }
        m_establishedOn.push_back(std::this_thread::get_id());
        if (bind && access) {
            access->SetServiceLocator(locator.get());
        }
        return ozu::sOk;
    }

    result_t OnClosed(ozu::IORPCConnection* connection) override {
        objptr_t<ozu::remoting::IORPCConnectionAccessControl> access;
        ozu::query_interface_cast(connection, access.Ref());
        if (access) {
            access->SetServiceLocator(nullptr);
        }
        std::lock_guard lock(m_mutex);
        ++m_closed;
        m_changed.notify_all();
        return ozu::sOk;
    }

    std::vector<std::thread::id> EstablishedOn() {
        std::lock_guard lock(m_mutex);
        return m_establishedOn;
    }
    bool WaitForClosed(uint32_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_closed >= count; });
    }
    // Holds the next connection's establishment; WaitForHeld tells when it is held, LetGo ends it.
    void HoldNext() {
        std::lock_guard lock(m_mutex);
        m_holdNext = true;
    }
    bool WaitForHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_held; });
    }
    void LetGo() {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

    bool bind = true;
    objptr_t<ozu::IServiceLocator> locator;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::thread::id> m_establishedOn;
    uint32_t m_closed = 0;
    bool m_holdNext = false;
    bool m_held = false;
};

// A running server whose connections see a locator with an echo, a subscription and an object of an
// interface nobody had carried.
struct Service {
    Platform& platform;
    std::string path;
    objptr_t<ValueEcho> echo;
    objptr_t<SubscriptionDouble> subscription;
    objptr_t<Uncarried> uncarried;
    vorn_test::FakeLocator locator;
    objptr_t<CallbackDouble> callback;
    objptr_t<ozu::remoting::IORPCServer> server;

    Service(Platform& on, std::string socketPath, bool bind = true, uint64_t callTimeoutMs = 0)
        : platform(on), path(std::move(socketPath)) {
        ozu::CreateInstance(nullptr, echo.Ref());
        ozu::CreateInstance(nullptr, subscription.Ref());
        ozu::CreateInstance(nullptr, uncarried.Ref());
        ozu::CreateInstance(nullptr, callback.Ref());
        locator.Offer<IValueEcho>(echo.get()).Offer<qel::IRemoteEventsSubscription>(subscription.get());
        locator.Offer<IUncarried>(uncarried.get());
        callback->bind = bind;
        callback->locator = &locator;
        ::unlink(path.c_str());
        objptr_t<ozu::remoting::IORPCServerFactory> factory;
        ozu::GetInterface(platform.root, factory.Ref());
        ozu::remoting::ORPCServerSettings settings;
        settings.callTimeoutMs = callTimeoutMs;
        settings.path = string8_t(path.c_str());
        started = factory->CreateNonBlockingServer(utils::MakeAnyptr(settings), server.Ref());
        if (OZU_SUCCEEDED(started)) {
            started = server->Start(callback.get(), 0);
        }
    }

    ~Service() {
        if (server) {
            server->Stop();
        }
        callback->locator.reset();
        ::unlink(path.c_str());
    }

    result_t started = ozu::eFail;
};

// A socket path of its own for each test.
inline std::string SocketPath(const char* name) {
    return "/tmp/vorn-transport-" + std::to_string(::getpid()) + "-" + name;
}

}  // namespace transport_test
