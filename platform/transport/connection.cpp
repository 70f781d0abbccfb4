/*
 * Carries calls in both directions over one socket as frames. SendCall registers a Waiter, writes
 * the request and waits; whichever thread holds the reader role, a waiting caller or a worker,
 * reads frames and routes replies to waiters and calls to Serve, which dispatches them and writes
 * the answer. m_reading lets one thread read at a time, m_mutex guards the tables and roles, and
 * m_writeMutex keeps written frames whole. Closing has two steps: CloseLocked marks and wakes
 * under the lock, then FinishClose releases objects and reports outside it.
 */
#include "platform/transport/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include "qel_common/transport/framework_interfaces.h"

namespace platform::transport {
namespace {

constexpr size_t kMaxThreads = 16;       // per connection: calls served at once, the reader included
constexpr size_t kReadChunk = 64 << 10;  // what one read asks the socket for
constexpr size_t kFirstLargeBuffer = 16 << 10;
// How long a call may keep the reading thread before the standby reads on in its place.
constexpr auto kHandOffDelay = std::chrono::microseconds(500);

// The calls this thread is serving, innermost first: a call it makes on the same connection is nested
// into the innermost one there and runs on the peer's thread that waits for it.
struct ServingScope {
    // Scopes live on the stack of Serve and link outwards, also across different connections
    // served by the same thread.
    Connection* connection;
    uint32_t callId;
    ServingScope* outer;
    uint32_t depth;
};
// Set just while a method is being dispatched, so SendCall can tell a nested call from a fresh
// one.
thread_local ServingScope* t_serving = nullptr;
// The connection whose work loop this thread runs, if any.
thread_local const void* t_workerOf = nullptr;

// Copies the header out, so the frame's bytes need no alignment. The frame must hold at least
// kHeaderSize bytes, which ReadFrame's length check ensures.
FrameHeader HeaderOf(const Frame& frame) {
    FrameHeader header;
    std::memcpy(&header, frame.data(), kHeaderSize);
    return header;
}

// The kind comes straight from the peer and may hold any value, while RouteLocked handles just
// these four.
bool IsKnownKind(FrameKind kind) {
    return kind == FrameKind::Call || kind == FrameKind::Reply || kind == FrameKind::Callback ||
           kind == FrameKind::Release;
}

// A descriptor of /dev/null, opened once per process: a closed connection points its socket's number at
// it, so that the socket is released at once while the number stays taken until the connection goes.
int DeadEnd() noexcept {
    static const int deadEnd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    return deadEnd;
}

// Splits the time into seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero means
// that sends have no time limit.
void SetSendTimeout(int fd, uint32_t milliseconds) {
    timeval timeout{static_cast<time_t>(milliseconds / 1000),
                    static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

}  // namespace

// One call waiting for its answer. It lives on the stack of SendCall and is reachable through
// m_waiters, so it must be taken out of that table before SendCall returns.
struct Connection::Waiter {
    uint32_t id = 0;
    std::condition_variable wake;
    // True while the thread sleeps in Wait; WakeSleepingWaiterLocked looks for it to find someone
    // who can take the reader role.
    bool sleeping = false;
    bool answered = false;
    Reply reply;
    std::vector<Frame> nested;  // calls nested into this one, run by its thread in order (seldom any)
};

ozu::objptr_t<Connection> Connection::Create(ozu::filesystem::UniqueFd fd, Side side,
                                             std::shared_ptr<const Services> services, uint32_t callTimeoutMs,
                                             std::shared_ptr<FramePool> pool,
                                             std::shared_ptr<WorkerPool> workers) {
    auto* object = ozu::detail::ObjectImpl<Connection, ozu::abi_v2_allocator>::Create(
        std::move(fd), side, std::move(services), callTimeoutMs, std::move(pool), std::move(workers));
    return ozu::objptr_t<Connection>(object, false);
}

// DeadEnd is called here so that /dev/null is already open when CloseLocked needs it, even if the
// process has run out of descriptors by then.
Connection::Connection(ozu::filesystem::UniqueFd fd, Side side, std::shared_ptr<const Services> services,
                       uint32_t callTimeoutMs, std::shared_ptr<FramePool> pool,
                       std::shared_ptr<WorkerPool> workers)
    : m_fd(std::move(fd)),
      m_side(side),
      m_services(std::move(services)),
      m_frameBudget(std::make_shared<FrameBudget>(kMaxConnectionFrameBytes, kConnectionFrameBytesFloor,
                                                  std::move(pool))),
      m_workerPool(std::move(workers)),
      m_callTimeoutMs(callTimeoutMs) {
    (void)DeadEnd();
    socklen_t length = sizeof(m_peer);
    // Without credentials the peer is recorded as all zeros rather than left undefined.
    if (::getsockopt(m_fd.Get(), SOL_SOCKET, SO_PEERCRED, &m_peer, &length) != 0) {
        m_peer = ucred{};
    }
    // A server's socket that passes its writers' credentials (as the server's listener asks) lets every
    // byte be checked against the process that connected.
    int passCredentials = 0;
    length = sizeof(passCredentials);
    m_checkWriter = m_side == Side::Server &&
                    ::getsockopt(m_fd.Get(), SOL_SOCKET, SO_PASSCRED, &passCredentials, &length) == 0 &&
                    passCredentials != 0;
    // A peer that stops reading must not hold this side's writers for longer than a call may take.
    SetSendTimeout(m_fd.Get(), callTimeoutMs);
}

Connection::~Connection() {
    Shutdown();
    // Left only when the last reference went on one of the connection's own threads, which nobody else
    // can wait for; an owner that unloads the transport's code must not let that happen.
    for (auto& thread : m_threads) {
        thread.detach();
    }
}

void Connection::SetClosedHandler(std::function<void(Connection&)> handler) {
    std::lock_guard lock(m_mutex);
    m_closedHandler = std::move(handler);
}

// Before this call EnsureReaderLocked does nothing, so no worker is started to listen, though a
// caller in Wait can still read its own answer.
void Connection::Start() {
    std::lock_guard lock(m_mutex);
    m_started = true;
    EnsureReaderLocked();
}

// Closes, then waits for the connection's threads. Joining happens outside the lock because the
// threads need it to finish, and no thread can be added after the swap, since WakeWorkerLocked
// starts none once m_closed is set.
void Connection::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        CloseLocked("closed by this side");
    }
    FinishClose();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
        m_closedHandler = nullptr;
    }
    std::optional<std::thread> calling;
    for (auto& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id()) {
            calling = std::move(thread);
        } else {
            thread.join();
        }
    }
    if (calling) {
        // A thread cannot join itself, so its handle goes back into m_threads for a later Shutdown
        // to join or the destructor to detach.
        std::lock_guard lock(m_mutex);
        m_threads.push_back(std::move(*calling));
    }
    // A worker of this connection is itself counted in m_working and would wait for itself for
    // ever.
    if (m_workerPool && t_workerOf != this) {
        // The pool's threads are not the connection's to join: their work loops are waited for.
        std::unique_lock lock(m_mutex);
        m_workersDone.wait(lock, [this] { return m_working == 0; });
    }
}

bool Connection::IsClosed() {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

// Unlike IsClosed, this also asks that each work loop has ended, including its release of objects
// and its close report.
bool Connection::IsFinished() {
    std::lock_guard lock(m_mutex);
    return m_closed && m_working == 0;
}

result_t Connection::IsConnected(bool& connected) {
    connected = !IsClosed();
    return ozu::sOk;
}

result_t Connection::GetServiceLocator(ozu::IServiceLocator** out) {
    if (out == nullptr) {
        return ozu::eInvalidArgument;
    }
    // The peer's bound locator (handle 0) is asked for itself, which it hands out as an object of its own.
    const InterfaceInfo& info = InterfaceOf<ozu::IServiceLocator>();
    ozu::remoting::Stub<ozu::IServiceLocator> bound(*this, 0, info.iid, &info);
    ozu::iid_t iid = info.iid;
    void* locator = nullptr;
    void** into = &locator;
    // Each entry is the address of an argument, so the out pointer is passed as the address of
    // into and the result arrives in locator.
    void* args[] = {&iid, &into};
    const result_t result = Call(bound, 2, args);
    if (OZU_FAILED(result)) {
        return result;
    }
    if (locator == nullptr) {
        return ozu::eNoInterface;
    }
    *out = static_cast<ozu::IServiceLocator*>(locator);
    return ozu::sOk;
}

// Zero means no limit. A call already in Wait keeps the deadline it worked out at its start; the
// send limit applies to the socket from now on.
result_t Connection::SetCallTimeout(uint32_t milliseconds) {
    m_callTimeoutMs = milliseconds;
    SetSendTimeout(m_fd.Get(), milliseconds);
    return ozu::sOk;
}

result_t Connection::GetPeerCredentials(uint32_t& pid, uint32_t& uid, uint32_t& gid) {
    pid = static_cast<uint32_t>(m_peer.pid);
    uid = m_peer.uid;
    gid = m_peer.gid;
    return ozu::sOk;
}

result_t Connection::Close() {
    Shutdown();
    return ozu::sOk;
}

result_t Connection::SetServiceLocator(ozu::IServiceLocator* locator) {
    // After the swap this holds the replaced locator and releases it outside the lock. On a closed
    // connection nothing is swapped, so the new locator is not kept.
    ozu::objptr_t<ozu::IServiceLocator> held(locator);
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            m_root.swap(held);
            m_locatorBound = locator != nullptr;
        }
    }
    return ozu::sOk;
}

// ---- Objects -------------------------------------------------------------------------------------

// An object handle: a tag, the handle and the interface id (doc/transport.md).
enum HandleTag : uint8_t {
    kNullObject = 0,
    kSendersObject = 1,    // exported by the sender; a stub of it on the receiving side
    kReceiversObject = 2,  // the receiver's own object, which the sender had received
};

// Writes an object as tag, handle and interface id. A stub of this same connection goes back as
// the peer's own handle, so the peer gets its object and not a stub of a stub; another object is
// exported and kept alive by the table.
result_t Connection::PutObject(ByteWriter& out, ozu::IObject* object, ozu::iid_t iid) {
    uint8_t tag = kNullObject;
    uint32_t handle = 0;
    if (object != nullptr) {
        const InterfaceInfo* info = FindInterface(iid);
        if (info == nullptr) {
            return ozu::eNoInterface;
        }
        const auto* stub = dynamic_cast<const ozu::remoting::StubCore*>(object);
        if (stub != nullptr && &stub->Channel() == static_cast<ozu::remoting::StubChannel*>(this)) {
            tag = kReceiversObject;
            handle = stub->Handle();
        } else {
            std::lock_guard lock(m_mutex);
            if (m_closed) {
                return ozu::remoting::eDisconnected;
            }
            // The same object under the same interface keeps one handle. The export's reference
            // keeps the address from being reused while the key exists.
            const auto key = std::make_pair(static_cast<const void*>(object), iid);
            const auto found = m_exportHandles.find(key);
            if (found != m_exportHandles.end()) {
                handle = found->second;
            } else {
                if (m_exports.size() >= kMaxExportedObjects) {
                    return ozu::eInsufficientResources;
                }
                handle = m_nextHandle++;
                m_exports.emplace(handle, Export{ozu::objptr_t<ozu::IObject>(object), info, 0});
                m_exportHandles.emplace(key, handle);
            }
            // Counts how often the handle was sent. The peer counts arrivals and gives them back
            // in a Release frame, so the export goes once the two agree.
            ++m_exports[handle].transfers;
            tag = kSendersObject;
        }
    }
    out.PutValue(tag);
    out.PutValue(handle);
    out.PutValue(iid);
    return ozu::sOk;
}

// Turns the sent form back into an object with a reference for the caller. An unknown tag or
// handle or a wrong interface gives kBadBytes, which makes Serve close the connection when it
// decodes a call.
result_t Connection::TakeObject(ByteReader& in, ozu::iid_t iid, ozu::IObject** out) {
    uint8_t tag = 0;
    uint32_t handle = 0;
    ozu::iid_t sentIid = 0;
    if (!in.TakeValue(tag) || !in.TakeValue(handle) || !in.TakeValue(sentIid)) {
        return kBadBytes;
    }
    *out = nullptr;
    // A null object is accepted before its interface id is compared.
    if (tag == kNullObject) {
        return ozu::sOk;
    }
    if (sentIid != iid) {
        return kBadBytes;
    }
    std::lock_guard lock(m_mutex);
    if (tag == kReceiversObject) {
        // The peer returns one of this side's exports, so the real object is handed out and calls
        // to it do not cross the socket.
        const auto found = m_exports.find(handle);
        if (found == m_exports.end() || found->second.info->iid != iid) {
            return kBadBytes;
        }
        found->second.object->AddRef();
        *out = found->second.object.get();
        return ozu::sOk;
    }
    if (tag != kSendersObject) {
        return kBadBytes;
    }
    const auto found = m_imports.find(handle);
    if (found != m_imports.end()) {
        ozu::remoting::StubCore* stub = found->second;
        if (stub->Iid() != iid) {
            return kBadBytes;
        }
        // Stubs in the table hold at least one reference: the last one is dropped under this lock.
        stub->refs.fetch_add(1);
        // The stub is shared by all arrivals of the handle, and this count tells the peer how many
        // of them its release covers.
        ++stub->transfers;
        *out = stub->View();
        return ozu::sOk;
    }
    const InterfaceInfo* info = FindInterface(iid);
    // Checked before the stub is created, so a peer cannot make this side hold more than
    // kMaxImportedObjects stubs.
    if (info == nullptr || m_imports.size() >= kMaxImportedObjects) {
        return kBadBytes;
    }
    ozu::remoting::StubCore* stub = info->createStub(*this, handle, *info);
    stub->transfers = 1;
    // Keeps the connection alive as long as one of its stubs is, even when its owner has let go.
    AddRef();  // the stub's, dropped with it
    m_imports.emplace(handle, stub);
    *out = stub->View();
    return ozu::sOk;
}

uint32_t Connection::ReleaseReference(ozu::remoting::StubCore& stub) noexcept {
    uint32_t transfers = 0;
    bool tell = false;
    {
        std::lock_guard lock(m_mutex);
        // Lowered under the lock that TakeObject holds, so a stub whose count has reached zero is
        // out of the table before an arriving handle could revive it.
        const uint32_t left = stub.refs.fetch_sub(1) - 1;
        if (left != 0) {
            return left;
        }
        const auto found = m_imports.find(stub.Handle());
        if (found != m_imports.end() && found->second == &stub) {
            m_imports.erase(found);
        }
        // The count sent settles a race with an object on its way. If the peer has sent the handle
        // three times and two have arrived, releasing two leaves one on its side; the third then
        // arrives and gets a new stub.
        transfers = stub.transfers;
        tell = !m_closed && transfers != 0;
    }
    if (tell) {
        FrameHeader header;
        header.kind = FrameKind::Release;
        header.handle = stub.Handle();
        header.iid = stub.Iid();
        // A Release frame carries the number of references given back in the slot field, where
        // RouteLocked reads it.
        header.slot = transfers;
        ByteWriter frame;
        // A failed write means the peer is gone, and with it what it held.
        (void)Write(frame.Finish(header));
    }
    // The order matters: the stub goes first and the connection's reference last, as the
    // connection may be destroyed by it and no member may be touched afterwards.
    delete &stub;
    Release();  // the stub's reference on this connection; may be the last
    return 0;
}

void Connection::Disconnect() noexcept {
    {
        std::lock_guard lock(m_mutex);
        CloseLocked("given up by this side");
    }
    // The threads end on their own and are waited for by the next Shutdown, which may be the owner's:
    // this runs on a thread that a thread of the connection may be waiting for.
    FinishClose();
}

// The object is moved to released and not dropped here, because its destructor may call back into
// the connection while the lock is held. The caller clears the list after unlocking.
void Connection::ReleaseExportLocked(uint32_t handle, uint32_t count,
                                     std::vector<ozu::objptr_t<ozu::IObject>>& released) {
    const auto found = m_exports.find(handle);
    // Giving back nothing, or more than was sent, would break the count, so the connection is
    // closed and the entry is left to that close.
    if (found == m_exports.end() || count == 0 || count > found->second.transfers) {
        CloseLocked("release of references the peer does not hold");
        return;
    }
    Export& entry = found->second;
    entry.transfers -= count;
    if (entry.transfers == 0) {
        // The key is built from the object's address and so must be erased before the object is
        // moved out.
        m_exportHandles.erase(std::make_pair(static_cast<const void*>(entry.object.get()), entry.info->iid));
        released.push_back(std::move(entry.object));
        m_exports.erase(found);
    }
}

// ---- Calls ---------------------------------------------------------------------------------------

result_t Connection::Call(const ozu::remoting::StubCore& stub, uint32_t slot, void* const* args) {
    // The interface's table of callers is found through the stub; a slot beyond it or without a
    // caller fails here and nothing is sent.
    const auto* info = static_cast<const InterfaceInfo*>(stub.channelData);
    if (slot >= info->slots || info->callers[slot] == nullptr) {
        return ozu::eMethodNotFound;
    }
    return info->callers[slot](*this, stub, slot, args);
}

// Sends the encoded request and decodes the answer. The reader works on the bytes inside reply,
// which therefore has to live until Read returns.
result_t Connection::Invoke(uint32_t handle, ozu::iid_t iid, uint32_t slot, ByteWriter& request,
                            ReplyReader& reader) {
    FrameHeader header;
    header.handle = handle;
    header.iid = iid;
    header.slot = slot;
    Reply reply;
    const result_t result = SendCall(header, request, reply);
    if (OZU_FAILED(result)) {
        return result;
    }
    return reader.Read(reply.frame.data() + kHeaderSize, reply.frame.data() + reply.frame.size(),
                       reply.flags);
}

result_t Connection::SendCall(FrameHeader header, ByteWriter& request, Reply& reply) {
    // Looks for the innermost call from this peer that the thread is serving. If the peer's call 5
    // is being served and the method calls back with id 9, the frame is a Callback with callId 9
    // and nestedIn 5, and the peer runs it on the thread waiting for 5.
    ServingScope* scope = t_serving;
    while (scope != nullptr && scope->connection != this) {
        scope = scope->outer;
    }
    Waiter waiter;
    std::unique_lock lock(m_mutex);
    if (m_closed) {
        return ozu::remoting::eDisconnected;
    }
    waiter.id = m_nextCallId++;
    // Id 0 is skipped when the counter wraps, since nestedIn uses 0 for a call that is not nested.
    if (m_nextCallId == 0) {
        m_nextCallId = 1;
    }
    // Registered before the request is written: another thread may read the answer before Write
    // returns, and an answer without a waiter is thrown away.
    m_waiters.emplace_back(waiter.id, &waiter);
    lock.unlock();

    header.kind = scope != nullptr ? FrameKind::Callback : FrameKind::Call;
    header.nestedIn = scope != nullptr ? scope->callId : 0;
    header.callId = waiter.id;
    const bool sent = Write(request.Finish(header));

    lock.lock();
    // Part of the frame may have gone out, after which the peer could no longer find where the
    // next one begins.
    if (!sent) {
        CloseLocked("the peer is gone");
    }
    const result_t result = sent ? Wait(waiter, lock) : ozu::remoting::eDisconnected;
    // From here on RouteLocked cannot reach the waiter, so its nested list no longer grows.
    RemoveWaiterLocked(waiter.id);
    // Calls nested into this one that came too late for it still get served.
    for (Frame& late : waiter.nested) {
        QueueCallLocked(std::move(late));
    }
    waiter.nested.clear();
    // This thread may have been the one reading, so the role is offered to another waiter or a
    // worker before it leaves.
    EnsureReaderLocked();
    const bool closed = m_closed;
    lock.unlock();
    if (closed) {
        FinishClose();
    }
    if (OZU_SUCCEEDED(result)) {
        reply = std::move(waiter.reply);
    }
    return result;
}

// Each pass looks at an answer first, then nested calls, then close and timeout, so an answer that
// has arrived is returned even on a closed connection. Otherwise the thread reads if nobody does,
// or sleeps. A timeout ends this call with eDisconnected but does not close the connection.
result_t Connection::Wait(Waiter& waiter, std::unique_lock<std::mutex>& lock) {
    const uint32_t timeout = m_callTimeoutMs;
    const bool timed = timeout != 0;
    const Clock::time_point deadline =
        timed ? Clock::now() + std::chrono::milliseconds(timeout) : Clock::time_point::max();
    std::vector<ozu::objptr_t<ozu::IObject>> released;
    while (true) {
        if (waiter.answered) {
            return ozu::sOk;
        }
        if (!waiter.nested.empty()) {
            // The nested call must run here: the peer's method waits for its result before it can
            // answer the outer call.
            Frame frame = std::move(waiter.nested.front());
            waiter.nested.erase(waiter.nested.begin());
            lock.unlock();
            Serve(std::move(frame));
            lock.lock();
            continue;
        }
        if (m_closed || (timed && Clock::now() >= deadline)) {
            return ozu::remoting::eDisconnected;
        }
        if (!m_reading) {
            // Claimed before unlocking, so that two threads never read at once; the read buffers
            // have no other protection.
            m_reading = true;
            lock.unlock();
            Frame frame;
            const ReadResult read = ReadFrame(deadline, frame);
            lock.lock();
            m_reading = false;
            if (read == ReadResult::Frame) {
                // The frame may belong to someone else. Passing the own waiter spares a
                // notification, as the loop looks at it next anyway.
                RouteLocked(std::move(frame), &waiter, released);
                if (!released.empty()) {
                    lock.unlock();
                    released.clear();
                    lock.lock();
                }
            } else if (read == ReadResult::Failed) {
                CloseLocked("connection ended");
            }
            continue;
        }
        waiter.sleeping = true;
        if (timed) {
            waiter.wake.wait_until(lock, deadline);
        } else {
            waiter.wake.wait(lock);
        }
        waiter.sleeping = false;
    }
}

// Gives one frame to whoever it concerns; called with the lock held. self is the reading thread's
// own waiter, or null for a worker, and is not notified because it is awake.
void Connection::RouteLocked(Frame frame, Waiter* self, std::vector<ozu::objptr_t<ozu::IObject>>& released) {
    const FrameHeader header = HeaderOf(frame);
    switch (header.kind) {
        case FrameKind::Reply: {
            Waiter* const found = FindWaiterLocked(header.callId);
            // An answer nobody waits for any more came after its call's timeout.
            if (found == nullptr || found->answered) {
                return;
            }
            Waiter& waiter = *found;
            waiter.reply.frame = std::move(frame);
            waiter.reply.flags = header.flags;
            waiter.answered = true;
            if (&waiter != self) {
                waiter.wake.notify_one();
            }
            return;
        }
        case FrameKind::Callback: {
            // The call it is nested in may have timed out or been answered; the callback then goes
            // to the workers like an ordinary call.
            Waiter* const found = FindWaiterLocked(header.nestedIn);
            if (found != nullptr && !found->answered) {
                found->nested.push_back(std::move(frame));
                if (found != self) {
                    found->wake.notify_one();
                }
                return;
            }
            QueueCallLocked(std::move(frame));
            return;
        }
        case FrameKind::Call:
            QueueCallLocked(std::move(frame));
            return;
        case FrameKind::Release:
            ReleaseExportLocked(header.handle, header.slot, released);
            return;
    }
}

Connection::Waiter* Connection::FindWaiterLocked(uint32_t id) const noexcept {
    for (const auto& [waiting, waiter] : m_waiters) {
        if (waiting == id) {
            return waiter;
        }
    }
    return nullptr;
}

void Connection::RemoveWaiterLocked(uint32_t id) noexcept {
    for (auto& entry : m_waiters) {
        if (entry.first == id) {
            // The last entry fills the gap, so the order of waiters is not kept. Removing the last
            // one assigns it to itself, which does no harm.
            entry = m_waiters.back();
            m_waiters.pop_back();
            return;
        }
    }
}

void Connection::QueueCallLocked(Frame frame) {
    if (m_closed) {
        return;
    }
    // A peer that sends calls faster than they are served loses the connection, so the queue stays
    // bounded.
    if (m_queued.size() >= kMaxQueuedCalls) {
        CloseLocked("too many calls waiting");
        return;
    }
    m_queued.push_back(std::move(frame));
    WakeWorkerLocked();
}

void Connection::WakeWorkerLocked() {
    if (m_closed) {
        return;
    }
    // A notified worker counts as idle until it has the lock again, so tickets mark those already
    // called. With two idle and one ticket out, a second is woken; with two tickets out, a new
    // worker is needed.
    if (m_idleWorkers > m_wakeTickets) {
        ++m_wakeTickets;
        m_workerWake.notify_one();
        return;
    }
    if (m_workerPool) {
        // At the limit nothing is started: a busy worker looks at the queue again before it rests.
        if (m_working < kMaxThreads) {
            // The task holds a reference to the connection, so the connection lives until the work
            // loop has returned.
            m_workerPool->Run([self = ozu::objptr_t<Connection>(this)] { self->WorkerLoop(); });
            ++m_working;  // under the lock the new worker takes first, so before it can end
        }
    } else if (m_threads.size() < kMaxThreads) {
        m_threads.emplace_back([self = ozu::objptr_t<Connection>(this)] { self->WorkerLoop(); });
        ++m_working;  // under the lock the new worker takes first, so before it can end
    }
}

// A server has to hear calls at any time. A client needs a standing reader just while the peer
// holds objects of its own to call; its answers are otherwise read by the callers themselves.
bool Connection::NeedsListenerLocked() const {
    return m_started && (m_side == Side::Server || !m_exports.empty());
}

// Offers the reader role to a sleeping caller and tells whether one was found. The role is not
// taken here: the woken thread claims it in Wait, or passes it on through SendCall if its time is
// up.
bool Connection::WakeSleepingWaiterLocked() {
    for (const auto& [id, waiter] : m_waiters) {
        if (waiter->sleeping && !waiter->answered) {
            waiter->wake.notify_one();
            return true;
        }
    }
    return false;
}

void Connection::EnsureReaderLocked() {
    if (m_reading || m_closed || !m_started || WakeSleepingWaiterLocked()) {
        return;
    }
    if (NeedsListenerLocked()) {
        WakeWorkerLocked();
    }
}

// The life of one worker until the connection closes: queued calls come first, then the reader
// role, then standing by for the reader, and with none of these to do it sleeps until given a
// ticket.
void Connection::WorkerLoop() {
    const void* const outerWorker = std::exchange(t_workerOf, this);
    std::unique_lock lock(m_mutex);
    std::vector<ozu::objptr_t<ozu::IObject>> released;
    while (!m_closed) {
        if (!m_queued.empty()) {
            Frame frame = std::move(m_queued.front());
            m_queued.pop_front();
            lock.unlock();
            Serve(std::move(frame));
            lock.lock();
            continue;
        }
        if (NeedsListenerLocked()) {
            if (!m_reading) {
                m_reading = true;
                lock.unlock();
                Frame frame;
                // Without a deadline the read ends with a frame or a failure, so anything but a
                // frame closes the connection.
                const ReadResult read = ReadFrame(Clock::time_point::max(), frame);
                lock.lock();
                m_reading = false;
                if (read != ReadResult::Frame) {
                    CloseLocked("connection ended");
                    break;
                }
                if (HeaderOf(frame).kind == FrameKind::Call) {
                    ServeReadCallLocked(std::move(frame), lock);
                } else {
                    RouteLocked(std::move(frame), nullptr, released);
                    if (!released.empty()) {
                        lock.unlock();
                        released.clear();
                        lock.lock();
                    }
                }
                continue;
            }
            if (!m_standby) {
                StandByLocked(lock);
                continue;
            }
        }
        // Whoever waits for an answer reads it when nobody else does.
        if (!m_reading) {
            WakeSleepingWaiterLocked();
        }
        ++m_idleWorkers;
        m_workerWake.wait(lock, [this] { return m_closed || m_wakeTickets > 0; });
        --m_idleWorkers;
        // A worker woken by the close may find no ticket, and the count must not go below zero.
        if (m_wakeTickets > 0) {
            --m_wakeTickets;
        }
    }
    lock.unlock();
    // Done before the worker is counted out, so that a Shutdown waiting for m_working to reach
    // zero also waits for the objects released here.
    FinishClose();
    lock.lock();
    --m_working;
    m_workersDone.notify_all();
    t_workerOf = outerWorker;
}

void Connection::ServeReadCallLocked(Frame frame, std::unique_lock<std::mutex>& lock) {
    // The reading thread serves the call itself and nobody reads meanwhile: a waiter takes the role at
    // once; otherwise the standby does when the call takes longer than kHandOffDelay. So a lone caller's
    // round trip costs no more than its two socket transfers, and long calls still run side by side.
    ++m_callsRead;
    ++m_servingInline;
    bool wakeStandby = false;  // told after the lock, so that it does not wake only to wait for the lock
    if (!WakeSleepingWaiterLocked()) {
        if (!m_standby) {
            // The worker woken here finds nobody reading and becomes the standby, or takes the
            // role if this call has ended by then.
            WakeWorkerLocked();
        } else if (m_standbyAsleep) {
            // Cleared under the lock, as it is the standby's wait condition; the notification can
            // then follow after unlocking. A standby that is not asleep looks again by itself
            // after kHandOffDelay.
            m_standbyAsleep = false;
            wakeStandby = true;
        }
    }
    lock.unlock();
    if (wakeStandby) {
        m_standbyWake.notify_one();
    }
    Serve(std::move(frame));
    lock.lock();
    --m_servingInline;
}

// Watches the reader and returns when its role should be taken over, a call is queued or the
// connection closes; WorkerLoop then decides afresh. For a call that takes 2 ms the standby
// returns after about 0.5 ms and reads on; for one of 0.1 ms the reader is normally back before
// the wait ends.
void Connection::StandByLocked(std::unique_lock<std::mutex>& lock) {
    m_standby = true;
    uint64_t seen = m_callsRead;
    while (!m_closed && m_queued.empty()) {
        if (!m_reading) {
            if (m_servingInline == 0) {
                break;  // the role is free: take it
            }
            seen = m_callsRead;
            m_standbyWake.wait_for(lock, kHandOffDelay);
            // A changed count means the reader has come back and taken another call since, which
            // gets a delay of its own.
            if (!m_reading && m_servingInline != 0 && m_callsRead == seen) {
                break;  // the same call still keeps the reader: read on in its place
            }
            continue;
        }
        // Someone reads: watch while calls keep coming, so that none of them needs to wake this thread,
        // and sleep once they stop.
        if (m_callsRead != seen) {
            seen = m_callsRead;
            m_standbyWake.wait_for(lock, kHandOffDelay);
        } else {
            m_standbyAsleep = true;
            // The flag is the wait's condition, so a stray wake-up does not end the sleep.
            m_standbyWake.wait(lock, [this] { return !m_standbyAsleep || m_closed; });
        }
    }
    m_standby = false;
    m_standbyAsleep = false;
}

// Finds the object and method a call names. Unknown means a handle that was never given out or is
// already released, and Serve closes the connection for it; Refused leaves an error in refusal,
// which is sent as the answer.
Connection::Target Connection::FindTarget(const FrameHeader& header, ozu::objptr_t<ozu::IObject>& object,
                                          const InterfaceInfo*& info, result_t& refusal) {
    std::lock_guard lock(m_mutex);
    // Handle 0 is the bound service locator, which is not in the export table; with none bound,
    // access is denied.
    if (header.handle == 0) {
        if (!m_root) {
            refusal = ozu::eAccessDenied;
            return Target::Refused;
        }
        info = &InterfaceOf<ozu::IServiceLocator>();
        if (header.iid != info->iid) {
            refusal = ozu::eNoInterface;
            return Target::Refused;
        }
        object = ozu::objptr_t<ozu::IObject>(m_root.get());
    } else {
        const auto found = m_exports.find(header.handle);
        if (found == m_exports.end()) {
            return Target::Unknown;
        }
        info = found->second.info;
        if (header.iid != info->iid) {
            refusal = ozu::eNoInterface;
            return Target::Refused;
        }
        // Takes a reference of its own, so the object survives a Release frame handled by another
        // thread while the method runs.
        object = found->second.object;
    }
    if (header.slot >= info->slots || info->dispatch[header.slot] == nullptr) {
        refusal = ozu::eMethodNotFound;
        return Target::Refused;
    }
    return Target::Found;
}

// Runs one call and writes its answer, with the lock not held, as the method may take long or call
// back. A refusal is an answer like any other; a call that cannot be decoded gets none and closes
// the connection.
void Connection::Serve(Frame frame) {
    const FrameHeader header = HeaderOf(frame);
    // Depth counts calls within calls on this thread: 1 for the first, 2 for one served while the
    // first waits. The limit keeps two peers calling back and forth from using up the stack.
    ServingScope scope{this, header.callId, t_serving, t_serving != nullptr ? t_serving->depth + 1 : 1};
    ByteWriter answer;
    uint8_t flags = 0;
    bool bad = false;
    if (scope.depth > kMaxNestedCalls) {
        answer.PutValue(ozu::eInsufficientResources);
        flags = kReplyWithoutOutputs;
    } else {
        ozu::objptr_t<ozu::IObject> object;
        const InterfaceInfo* info = nullptr;
        result_t refusal = ozu::sOk;
        const Target target = FindTarget(header, object, info, refusal);
        if (target == Target::Unknown) {
            bad = true;
        } else if (target == Target::Refused) {
            answer.PutValue(refusal);
            flags = kReplyWithoutOutputs;
        } else {
            ByteReader in(frame.data() + kHeaderSize, frame.data() + frame.size());
            Decoder decoder{in, *this};
            Encoder encoder{answer, *this};
            t_serving = &scope;
            const result_t decoded =
                info->dispatch[header.slot](object.get(), decoder, encoder, m_services->tracer.get(), flags);
            // Restored before the answer is written, so the scope no longer marks this thread as
            // serving the call.
            t_serving = scope.outer;
            bad = OZU_FAILED(decoded);
        }
    }
    if (!bad) {
        FrameHeader reply;
        reply.kind = FrameKind::Reply;
        reply.callId = header.callId;
        reply.flags = flags;
        if (Write(answer.Finish(reply))) {
            return;
        }
    } else {
        OZU_TRACE(m_services->tracer.get(), ozu::eTraceWarning,
                  "Transport: malformed call from pid " << m_peer.pid << ", closing the connection");
    }
    {
        std::lock_guard lock(m_mutex);
        CloseLocked(bad ? "malformed call" : "the peer is gone");
    }
    FinishClose();
}

void Connection::Fail() noexcept {
    OZU_TRACE(m_services->tracer.get(), ozu::eTraceWarning,
              "Transport: malformed answer from pid " << m_peer.pid << ", closing the connection");
    {
        std::lock_guard lock(m_mutex);
        CloseLocked("malformed answer");
    }
    FinishClose();
}

// ---- Socket --------------------------------------------------------------------------------------

Connection::ReadResult Connection::ReadFrame(Clock::time_point deadline, Frame& frame) {
    // Called by the one thread that holds the reader role. Bytes already read stay in m_readChunk
    // or m_largeFrame between calls, so after a timeout in mid-frame the next reader goes on where
    // this one stopped.
    try {
        if (m_readChunk.capacity() == 0) {
            m_readChunk.Reserve(kReadChunk);
        }
        while (true) {
            if (m_largeFrameSize != 0) {
                FrameBuffer& bytes = m_largeFrame.bytes;
                if (bytes.size() == m_largeFrameSize) {
                    frame = std::move(m_largeFrame);
                    m_largeFrame = Frame{};
                    m_largeFrameSize = 0;
                    return ReadResult::Frame;
                }
                if (bytes.size() == bytes.capacity()) {
                    // The buffer at most doubles, so it never holds much more than what has come.
                    const size_t grown = std::min(m_largeFrameSize, bytes.capacity() * 2);
                    // Charged before the memory is taken, and just for the growth, so the budget
                    // follows what is held and not the length the peer announces.
                    if (!TakeFrameBytes(m_largeFrame.charge, grown - bytes.capacity())) {
                        return ReadResult::Failed;
                    }
                    bytes.Reserve(grown);
                }
                // The read below stops at the end of this frame, so bytes of the next one stay in
                // the socket.
                size_t got = 0;
                const ReadResult read =
                    Receive(deadline, bytes.data() + bytes.size(),
                            std::min(m_largeFrameSize, bytes.capacity()) - bytes.size(), got);
                if (read != ReadResult::Frame) {
                    return read;
                }
                bytes.Resize(bytes.size() + got);
                continue;
            }
            const size_t have = m_readEnd - m_readStart;
            const uint8_t* const begin = m_readChunk.data() + m_readStart;
            if (have >= kHeaderSize) {
                FrameHeader header;
                std::memcpy(&header, begin, kHeaderSize);
                // The length field does not count its own four bytes, so the smallest valid value
                // is a bare header less four. Checking here bounds each size worked out from it
                // below.
                if (header.length < kHeaderSize - sizeof(uint32_t) || header.length > kMaxFrameLength) {
                    OZU_TRACE(
                        m_services->tracer.get(), ozu::eTraceWarning,
                        "Transport: frame of bad length " << header.length << " from pid " << m_peer.pid);
                    return ReadResult::Failed;
                }
                if (header.version != kWireVersion || !IsKnownKind(header.kind)) {
                    OZU_TRACE(m_services->tracer.get(), ozu::eTraceWarning,
                              "Transport: frame of unknown version or kind from pid " << m_peer.pid);
                    return ReadResult::Failed;
                }
                // With no locator bound the peer has nothing to call, so its call is answered
                // before its body is read or memory is taken for it.
                if (m_side == Side::Server && !m_locatorBound &&
                    (header.kind == FrameKind::Call || header.kind == FrameKind::Callback)) {
                    RefuseUnread(header);
                    return ReadResult::Failed;
                }
                const size_t need = sizeof(uint32_t) + header.length;
                if (have >= need) {
                    frame = Frame{FrameBuffer{}, FrameCharge(m_frameBudget)};
                    if (!TakeFrameBytes(frame.charge, need)) {
                        return ReadResult::Failed;
                    }
                    frame.bytes.Assign(begin, need);
                    // One read may bring several frames; the next call finds the rest here without
                    // touching the socket.
                    m_readStart += need;
                    if (m_readStart == m_readEnd) {
                        m_readStart = m_readEnd = 0;
                    }
                    return ReadResult::Frame;
                }
                // Too large for the chunk, so it gets a buffer of its own. With 2 KiB of a 100 KiB
                // frame read, the buffer starts at 16 KiB and grows to 32, 64 and then 100.
                if (need > kReadChunk) {
                    m_largeFrame = Frame{FrameBuffer{}, FrameCharge(m_frameBudget)};
                    const size_t first = std::min(need, std::max(2 * have, kFirstLargeBuffer));
                    if (!TakeFrameBytes(m_largeFrame.charge, first)) {
                        return ReadResult::Failed;
                    }
                    m_largeFrame.bytes.Reserve(first);
                    m_largeFrame.bytes.Assign(begin, have);
                    m_largeFrameSize = need;
                    // The frame is not complete, so all the bytes in the chunk were its own and
                    // the chunk is empty now.
                    m_readStart = m_readEnd = 0;
                    continue;
                }
            }
            // The incomplete frame moves to the front to make room behind it. Larger frames were
            // taken out above, so what is left is less than the chunk and the next read has space.
            if (m_readEnd == m_readChunk.capacity()) {
                std::memmove(m_readChunk.data(), begin, have);
                m_readStart = 0;
                m_readEnd = have;
            }
            size_t got = 0;
            const ReadResult read =
                Receive(deadline, m_readChunk.data() + m_readEnd, m_readChunk.capacity() - m_readEnd, got);
            if (read != ReadResult::Frame) {
                return read;
            }
            m_readEnd += got;
        }
    } catch (const std::bad_alloc&) {
        OZU_TRACE(m_services->tracer.get(), ozu::eTraceError,
                  "Transport: no memory for a frame from pid " << m_peer.pid);
        return ReadResult::Failed;
    }
}

// Reads once, returning as soon as some bytes are there; got may be less than size.
// ReadResult::Frame here means bytes were received, not that a frame is complete.
Connection::ReadResult Connection::Receive(Clock::time_point deadline, uint8_t* at, size_t size,
                                           size_t& got) {
    while (true) {
        if (deadline != Clock::time_point::max()) {
            // Rounded up, so that 0.3 ms left still waits 1 ms and does not count as a timeout
            // already.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                return ReadResult::Timeout;
            }
            pollfd readable{m_fd.Get(), POLLIN, 0};
            // The cap keeps the value within poll's int, as a timeout in 32 unsigned bits may
            // exceed it.
            const int ready = ::poll(&readable, 1, static_cast<int>(std::min<int64_t>(left, 1 << 30)));
            if (ready == 0) {
                return ReadResult::Timeout;
            }
            if (ready < 0 && errno != EINTR) {
                return ReadResult::Failed;
            }
        }
        ssize_t received = 0;
        if (m_checkWriter) {
            iovec into{at, size};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
            msghdr message{};
            message.msg_iov = &into;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            // One read never joins the bytes of two writers, so each read has one writer to check.
            received = ::recvmsg(m_fd.Get(), &message, MSG_CMSG_CLOEXEC);
            if (received > 0 && !WrittenByPeer(message)) {
                return ReadResult::Failed;
            }
        } else {
            // No room for control data: descriptors a peer sends are closed by the system, never taken.
            received = ::recv(m_fd.Get(), at, size, 0);
        }
        if (received > 0) {
            got = static_cast<size_t>(received);
            return ReadResult::Frame;
        }
        // Zero bytes mean the peer has closed its end; an interrupted or empty read is tried
        // again.
        if (received == 0 || (errno != EINTR && errno != EAGAIN)) {
            return ReadResult::Failed;
        }
    }
}

// Checks the credentials the kernel attached to this read against those taken at connect. A read
// without credentials is refused too, and shows as pid -1 in the trace.
bool Connection::WrittenByPeer(msghdr& message) {
    std::optional<ucred> writer;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
            writer = credentials;
        } else if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_RIGHTS) {
            // Descriptors are never taken from a peer.
            const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof fd);
                ::close(fd);
            }
        }
    }
    if (writer && writer->pid == m_peer.pid) {
        return true;
    }
    OZU_TRACE(m_services->tracer.get(), ozu::eTraceWarning,
              "Transport: pid " << (writer ? writer->pid : -1) << " wrote on the connection of pid "
                                << m_peer.pid << ", which it may not use; closing the connection");
    return false;
}

// To be called before the memory is reserved; on false the reader fails and the connection is
// closed.
bool Connection::TakeFrameBytes(FrameCharge& charge, size_t bytes) {
    if (charge.Grow(bytes)) {
        return true;
    }
    OZU_TRACE(m_services->tracer.get(), ozu::eTraceWarning,
              "Transport: connection with pid " << m_peer.pid << " is over its share of frame bytes ("
                                                << m_frameBudget->Held() << " held, " << bytes
                                                << " more); closing it");
    return false;
}

// Answers with eAccessDenied so the caller learns the reason. The connection is closed by the
// reading thread, since ReadFrame returns Failed right after.
void Connection::RefuseUnread(const FrameHeader& header) {
    OZU_TRACE(m_services->tracer.get(), ozu::eTraceDebug,
              "Transport: pid " << m_peer.pid
                                << " may call nothing on this connection: its call is refused unread and the "
                                   "connection closed");
    ByteWriter answer;
    answer.PutValue(ozu::eAccessDenied);
    FrameHeader reply;
    reply.kind = FrameKind::Reply;
    reply.callId = header.callId;
    reply.flags = kReplyWithoutOutputs;
    (void)Write(answer.Finish(reply));
}

bool Connection::Write(std::vector<uint8_t>& bytes) {
    // Held for the whole frame, because a frame may take several sends and another thread's bytes
    // must not come between them.
    std::lock_guard lock(m_writeMutex);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that could end the
        // process.
        const ssize_t written = ::send(m_fd.Get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            // Also reached when the send timeout runs out, perhaps with half a frame sent.
            return false;
        }
    }
    return true;
}

// Marks the connection closed and wakes its threads; a repeated call does nothing, so the first
// reason is the one traced. The caller holds the lock and must call FinishClose after releasing
// it.
void Connection::CloseLocked(const char* why) {
    if (m_closed) {
        return;
    }
    m_closed = true;
    OZU_TRACE(m_services->tracer.get(), ozu::eTraceDebug,
              "Transport: connection with pid " << m_peer.pid << " closed: " << why);
    ::shutdown(m_fd.Get(), SHUT_RDWR);
    // The socket goes now, not with the last reference: a thread still inside a read or a write of it
    // fails at once, and the descriptor number cannot be taken by another file meanwhile.
    if (DeadEnd() >= 0) {
        (void)::dup2(DeadEnd(), m_fd.Get());
    }
    // Each waiter sleeps on a condition of its own, so each is notified separately.
    for (const auto& [id, waiter] : m_waiters) {
        waiter->wake.notify_one();
    }
    m_workerWake.notify_all();
    m_standbyWake.notify_all();
    // What the peer held of this side goes with it; released outside the lock by FinishClose.
    for (auto& [handle, entry] : m_exports) {
        m_dropped.push_back(std::move(entry.object));
    }
    m_exports.clear();
    m_exportHandles.clear();
    if (m_root) {
        // The second reference keeps the reset below from being the last release, which would run
        // the locator's destructor under the lock.
        m_dropped.push_back(ozu::objptr_t<ozu::IObject>(m_root.get()));
        m_root.reset();
    }
    m_queued.clear();
}

// The second half of closing, to be called without the lock; several threads may call it. Each
// takes what is left in m_dropped, and the handler is moved out under the lock, so it runs at most
// once, and only for a connection that was started.
void Connection::FinishClose() {
    std::vector<ozu::objptr_t<ozu::IObject>> dropped;
    std::function<void(Connection&)> handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed) {
            return;
        }
        dropped.swap(m_dropped);
        if (m_started && !m_closeReported && m_closedHandler) {
            m_closeReported = true;
            handler = std::move(m_closedHandler);
        }
    }
    // Objects go before the handler runs, and both happen unlocked, as either may call into the
    // connection again.
    dropped.clear();
    if (handler) {
        handler(*this);
    }
}

}  // namespace platform::transport
