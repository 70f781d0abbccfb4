#pragma once
// The transport's server: listens on one AF_UNIX path and accepts on a few threads of its own through
// the C library's accept (so that an accept interposer of the process admits each peer: a slow admission
// holds up only its own thread), tells the callback of each connection on the thread that accepted it
// right after its accept, and closes every connection on Stop. A connection that closes by itself is
// kept until its threads are done with it, so that Stop returns only when no thread of any connection
// it accepted still runs (the owner may then unload the code they run). Start and Stop are called by
// the owner's thread, not by a transport thread.

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "ozu/object/object.h"
#include "platform/transport/connection.h"
#include "platform/transport/services.h"
#include "qel_common/transport/transport_interfaces.h"

namespace platform::transport {

class Server : public ozu::object::Ifaces<ozu::remoting::IORPCServer> {
public:
    // Calls into clients wait this long unless the settings say otherwise.
    static constexpr uint32_t kDefaultCallTimeoutMs = 10000;
    // Connections accepted, and so admitted, at the same time.
    static constexpr size_t kAcceptingThreads = 4;
    // Threads of finished connections kept for the next ones.
    static constexpr size_t kKeptIdleWorkers = 8;

    Server(std::shared_ptr<const Services> services, const ozu::remoting::ORPCServerSettings& settings);
    ~Server();

    result_t Start(ozu::remoting::IORPCServerCallback* callback, uint32_t flags) override;
    result_t Stop() override;

private:
    void AcceptLoop();
    // Moves a connection that has closed to m_closing, and lets go of those there whose threads are
    // done, after waiting for their ends.
    void Forget(Connection& closed);

    const std::shared_ptr<const Services> m_services;
    const std::string m_path;
    const uint32_t m_callTimeoutMs;
    // What the frames read from all connections of this server may hold beyond their floors.
    const std::shared_ptr<FramePool> m_framePool = std::make_shared<FramePool>(kMaxServerFrameBytes);
    // The threads its connections work on, kept from one connection to the next.
    const std::shared_ptr<WorkerPool> m_workers = std::make_shared<WorkerPool>(kKeptIdleWorkers);
    ozu::objptr_t<ozu::remoting::IORPCServerCallback> m_callback;
    ozu::filesystem::UniqueFd m_listenFd;
    ozu::filesystem::PipeEnds m_wake;  // written by Stop to end the accepting threads' wait
    std::vector<std::thread> m_acceptors;
    std::mutex m_mutex;
    std::vector<ozu::objptr_t<Connection>> m_connections;
    std::vector<ozu::objptr_t<Connection>> m_closing;  // closed, their threads maybe still running
};

}  // namespace platform::transport
