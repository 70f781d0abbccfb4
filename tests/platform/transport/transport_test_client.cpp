// A control-channel client in a process of its own: subscribes a receiver at the server on argv[1],
// says "subscribed" on standard output and waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "tests/platform/transport/transport_fixture.h"

int main(int argc, char** argv) {
    using namespace transport_test;
    if (argc != 2) {
        return 2;
    }
    Platform platform;
    objptr_t<ozu::IORPCConnection> connection;
    objptr_t<ozu::IServiceLocator> remote;
    objptr_t<qel::IRemoteEventsSubscription> subscription;
    objptr_t<RecordingReceiver> receiver;
    if (OZU_FAILED(platform.Connect(argv[1], connection)) ||
        OZU_FAILED(connection->GetServiceLocator(remote.Ref())) ||
        OZU_FAILED(ozu::GetInterface(remote, subscription.Ref())) ||
        OZU_FAILED(ozu::CreateInstance(nullptr, receiver.Ref())) ||
        OZU_FAILED(subscription->Subscribe(receiver.get(), qel::EventFilter(), std::nullopt))) {
        return 1;
    }
    std::fputs("subscribed\n", stdout);
    std::fflush(stdout);
    while (true) {
        ::pause();
    }
}
