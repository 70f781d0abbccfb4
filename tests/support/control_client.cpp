/*
 * Builds a control connection in stages and takes it down in reverse. The stages share
 * m_connectResult: each runs only while it holds success, so the first failure stays there and the
 * later stages are skipped. RunClientProgram wraps one such client around a test's callback.
 */
#include "tests/support/control_client.h"

#include "qel_common/settings/settings_meta_info.h"
#include "qel_common/settings_records/settings_records_meta_info.h"

namespace vorn_test {

ControlClient::ControlClient(const char* socket) {
    // Task records and settings arrive as structures named by their ids.
    m_connectResult = m_transport.Start();
    if (OZU_SUCCEEDED(m_connectResult)) {
        m_connectResult = qel::settings::RegisterSettingsMetaInfo(m_transport.Root());
    }
    if (OZU_SUCCEEDED(m_connectResult)) {
        m_connectResult = qel::settings::RegisterSettingsRecordsMetaInfo(m_transport.Root());
    }
    if (OZU_SUCCEEDED(m_connectResult)) {
        m_connectResult = m_transport.Connect(socket, m_connection);
    }
    if (OZU_SUCCEEDED(m_connectResult)) {
        // A connection without a role is refused here, at its first call.
        m_connectResult = m_connection->GetServiceLocator(m_remote.Ref());
    }
}

ControlClient::~ControlClient() {
    // The locator is released before its connection closes; m_transport, a member, is deactivated
    // only after this body.
    m_remote.reset();
    if (m_connection) {
        m_connection->Close();
        m_connection.reset();
    }
}

int RunClientProgram(int argc, char** argv, int (*run)(ozu::IServiceLocator* remote, int argc, char** argv)) {
    if (argc < 2) {
        return 1;
    }
    int status = 2;
    {
        // The block ends the connection before the output is flushed and the status returned.
        const ControlClient client;
        if (client.Remote() != nullptr) {
            status = run(client.Remote(), argc, argv);
        }
    }
    std::fflush(stdout);
    return status;
}

}  // namespace vorn_test
