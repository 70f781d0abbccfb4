#pragma once
// One transport connection over a connected AF_UNIX stream socket, the same on both sides: it sends
// calls for the stubs of the peer's objects, serves the peer's calls on the objects it exported, and
// keeps the handle tables of both (doc/transport.md).
//
// Threads: there is no dedicated reader. Whoever needs a frame takes the reading role: a thread waiting
// for its answer reads itself, so a lone caller talks to the socket directly; a worker reads when the
// peer may call at any time (a bound locator on the server side, exported objects on either side). A
// worker that reads a call serves it itself; a standby worker reads on in its place when the call takes
// long, so calls of one connection run several at once without waking a thread for every call. Calls
// nested into one of this side's waiting calls run on that waiting thread (re-entrantly). Workers are
// made on demand up to a bound and end with the connection; a server's connections take them from the
// server's pool of threads, which keeps them for the next connection.
//
// Every operation may be called from any thread. REQUIRES: Start once, after the server callback has
// bound its locator; Shutdown (or Close) before the last release, from a thread that is not one of the
// connection's.

#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ozu/fs/unique_fd.h"
#include "ozu/object/object.h"
#include "platform/transport/frame_buffer.h"
#include "platform/transport/services.h"
#include "platform/transport/worker_pool.h"
#include "qel_common/transport/marshal.h"
#include "qel_common/transport/transport_interfaces.h"

namespace platform::transport {

class Connection
    : public ozu::object::Ifaces<ozu::IORPCConnection, ozu::remoting::IORPCConnectionAccessControl>,
      public ozu::remoting::StubChannel,
      public CallChannel {
public:
    enum class Side { Client, Server };

    // A connection over fd, which it owns, with one reference. The frames it reads take their bytes
    // from pool beyond the connection's floor, when a pool is given (doc/transport.md); its workers run
    // on the workers' threads, when given, else on threads of its own.
    static ozu::objptr_t<Connection> Create(ozu::filesystem::UniqueFd fd, Side side,
                                            std::shared_ptr<const Services> services, uint32_t callTimeoutMs,
                                            std::shared_ptr<FramePool> pool = nullptr,
                                            std::shared_ptr<WorkerPool> workers = nullptr);
    ~Connection();

    // Called once, on the closing thread, when the connection ends (not when Start was never called).
    void SetClosedHandler(std::function<void(Connection&)> handler);
    // Begins serving and reading.
    void Start();
    // Closes and waits for the connection's threads. Called on one of them, it waits for the others and
    // leaves the calling one to the next Shutdown from elsewhere.
    void Shutdown();
    bool IsClosed();
    // Closed, and none of its threads serves or reads any more: a Shutdown now waits only for their
    // ends.
    bool IsFinished();

    // ozu::IORPCConnection
    result_t IsConnected(bool& connected) override;
    result_t GetServiceLocator(ozu::IServiceLocator** out) override;
    result_t SetCallTimeout(uint32_t milliseconds) override;
    result_t GetPeerCredentials(uint32_t& pid, uint32_t& uid, uint32_t& gid) override;
    result_t Close() override;

    // ozu::remoting::IORPCConnectionAccessControl
    result_t SetServiceLocator(ozu::IServiceLocator* locator) override;

    // ozu::remoting::StubChannel
    result_t Call(const ozu::remoting::StubCore& stub, uint32_t slot, void* const* args) override;
    uint32_t ReleaseReference(ozu::remoting::StubCore& stub) noexcept override;
    void Disconnect() noexcept override;

    // CallChannel
    result_t PutObject(ByteWriter& out, ozu::IObject* object, ozu::iid_t iid) override;
    result_t TakeObject(ByteReader& in, ozu::iid_t iid, ozu::IObject** out) override;
    ozu::IBinarySerializer* Serializer() override { return m_services->serializer.get(); }
    ozu::IMetaInfoLookup* MetaInfo() override { return m_services->metaInfo.get(); }
    ozu::IAllocator* Allocator() override { return m_services->allocator.get(); }
    result_t Invoke(uint32_t handle, ozu::iid_t iid, uint32_t slot, ByteWriter& request,
                    ReplyReader& reader) override;
    void Fail() noexcept override;

protected:
    Connection(ozu::filesystem::UniqueFd fd, Side side, std::shared_ptr<const Services> services,
               uint32_t callTimeoutMs, std::shared_ptr<FramePool> pool, std::shared_ptr<WorkerPool> workers);

private:
    struct Waiter;
    struct Export {
        ozu::objptr_t<ozu::IObject> object;  // the view of interface info->iid
        const InterfaceInfo* info = nullptr;
        uint32_t transfers = 0;  // handed to the peer and not yet released by it
    };
    enum class ReadResult { Frame, Timeout, Failed };
    using Clock = std::chrono::steady_clock;

    // The answer of a call: the whole frame as read, and its header's flags.
    struct Reply {
        Frame frame;
        uint8_t flags = 0;
    };

    Waiter* FindWaiterLocked(uint32_t id) const noexcept;
    void RemoveWaiterLocked(uint32_t id) noexcept;

    // Sends a call (or a callback nested into the peer's call this thread serves) and waits for it.
    result_t SendCall(FrameHeader header, ByteWriter& request, Reply& reply);
    result_t Wait(Waiter& waiter, std::unique_lock<std::mutex>& lock);
    void WorkerLoop();
    // Serves a call the worker read, leaving the reading role to a waiter or the standby.
    void ServeReadCallLocked(Frame frame, std::unique_lock<std::mutex>& lock);
    // Waits, as the one standby, until the reading role should be taken or there is other work.
    void StandByLocked(std::unique_lock<std::mutex>& lock);
    // Serves one call or callback frame on this thread and answers it.
    void Serve(Frame frame);
    // Hands a frame read by this thread to whoever it is for; self is the reading waiter, if any.
    // Objects the peer released go to released, to be let go of after the lock.
    void RouteLocked(Frame frame, Waiter* self, std::vector<ozu::objptr_t<ozu::IObject>>& released);
    // Makes sure a thread takes the reading role when one is needed and nobody holds it.
    void EnsureReaderLocked();
    // Wakes a waiter that sleeps while nobody reads for it; false when there is none.
    bool WakeSleepingWaiterLocked();
    void QueueCallLocked(Frame frame);
    void WakeWorkerLocked();
    bool NeedsListenerLocked() const;
    ReadResult ReadFrame(Clock::time_point deadline, Frame& frame);
    // Up to size bytes from the socket into at; got tells how many.
    ReadResult Receive(Clock::time_point deadline, uint8_t* at, size_t size, size_t& got);
    // Holds bytes more of the connection's frame budget for charge; false, traced, when that takes the
    // connection over its share.
    bool TakeFrameBytes(FrameCharge& charge, size_t bytes);
    // Whether the bytes a read brought were written by the process that connected; traced when not.
    bool WrittenByPeer(msghdr& message);
    // A call to a server connection that serves nothing: answered with eAccessDenied unread.
    void RefuseUnread(const FrameHeader& header);
    bool Write(std::vector<uint8_t>& bytes);
    void CloseLocked(const char* why);
    // After a close: releases what the peer held and reports the close once. Takes the lock itself.
    void FinishClose();
    enum class Target { Found, Refused, Unknown };
    // The object and interface a call's header names, with a reference; refusal says why not. Unknown:
    // the peer named a handle it was never given.
    Target FindTarget(const FrameHeader& header, ozu::objptr_t<ozu::IObject>& object,
                      const InterfaceInfo*& info, result_t& refusal);
    void ReleaseExportLocked(uint32_t handle, uint32_t count,
                             std::vector<ozu::objptr_t<ozu::IObject>>& released);

    const ozu::filesystem::UniqueFd m_fd;
    const Side m_side;
    const std::shared_ptr<const Services> m_services;
    const std::shared_ptr<FrameBudget> m_frameBudget;
    const std::shared_ptr<WorkerPool> m_workerPool;
    std::atomic<uint32_t> m_callTimeoutMs;
    std::atomic<bool> m_locatorBound{false};
    ucred m_peer{};
    bool m_checkWriter = false;  // every read is checked against m_peer's pid

    std::mutex m_mutex;  // guards everything below but the read buffer and the close report
    bool m_started = false;
    bool m_closed = false;
    bool m_reading = false;
    bool m_standby = false;        // a worker stands by to read while the reader serves a call
    bool m_standbyAsleep = false;  // ... and sleeps until told that a call is being served
    std::condition_variable m_standbyWake;
    uint64_t m_callsRead = 0;      // calls a worker read and served itself
    uint32_t m_servingInline = 0;  // of those, the ones still being served
    uint32_t m_nextCallId = 1;
    std::vector<std::pair<uint32_t, Waiter*>> m_waiters;  // by call id; a few at a time
    std::deque<Frame> m_queued;                           // calls read by a waiter, for the workers
    std::condition_variable m_workerWake;
    uint32_t m_idleWorkers = 0;
    uint32_t m_wakeTickets = 0;          // idle workers asked to look for work
    std::vector<std::thread> m_threads;  // without a worker pool
    size_t m_working = 0;                // workers still in their work loop
    std::condition_variable m_workersDone;
    ozu::objptr_t<ozu::IServiceLocator> m_root;
    uint32_t m_nextHandle = 1;
    std::unordered_map<uint32_t, Export> m_exports;
    std::map<std::pair<const void*, ozu::iid_t>, uint32_t> m_exportHandles;
    std::unordered_map<uint32_t, ozu::remoting::StubCore*> m_imports;
    std::vector<ozu::objptr_t<ozu::IObject>> m_dropped;  // released by FinishClose
    std::function<void(Connection&)> m_closedHandler;
    bool m_closeReported = false;

    std::mutex m_writeMutex;

    // Only the thread in the reading role touches these. Frames that fit are read through the chunk; a
    // larger one goes to a buffer of its own that grows as its bytes arrive.
    FrameBuffer m_readChunk;
    size_t m_readStart = 0;
    size_t m_readEnd = 0;
    Frame m_largeFrame;
    size_t m_largeFrameSize = 0;  // 0: no large frame in progress
};

}  // namespace platform::transport
