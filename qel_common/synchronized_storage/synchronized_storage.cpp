/*
 * Puts a reader and writer lock around a settings storage. Each storage operation takes the mutex
 * for its own length, shared for reading and exclusive for changing or flushing, and then forwards
 * to m_storage; the overloads with a structure also run the serializer under the same hold. The
 * mutex comes from the service locator, so objects that get the same one exclude each other too.
 * Operations call m_storage directly and not one another, so a hold is never nested, and m_storage
 * must be set before the first of them.
 */
#include "qel_common/synchronized_storage/synchronized_storage.h"

#include <string>

#include "ozu/trace/trace.h"

namespace qel {
namespace {

// Stands as the place in trace lines and exceptions, next to a line number.
constexpr char kSource[] = "qel_common/synchronized_storage";

// Holds the storage mutex exclusively or shared for one scope.
class MutexHold {
public:
    // The mutex is borrowed, not owned, so it must outlive the hold; the m_mutex member of the
    // storage object does. The flag is kept because the destructor has to release the same kind of
    // lock that was taken here.
    MutexHold(qel::IStorageMutex* mutex, bool exclusive) : m_mutex(mutex), m_exclusive(exclusive) {
        m_exclusive ? m_mutex->Lock() : m_mutex->LockShared();
    }
    ~MutexHold() { m_exclusive ? m_mutex->Unlock() : m_mutex->UnlockShared(); }
    // A copy would release the same lock a second time.
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    qel::IStorageMutex* m_mutex;
    bool m_exclusive;
};

// The expressions that the failed-check lines of a structure node name; administrators' tools look for
// them as they stand.
constexpr char kValidValueCheck[] = "value.IsValid()";
constexpr char kSerializeCheck[] = "m_serializer->Serialize(value.ToAnyDescrPtr(), node, 0, nullptr)";
constexpr char kDeserializeCheck[] = "m_serializer->Deserialize(value.Ref(), node, 0, nullptr)";

}  // namespace

// Either service missing makes the constructor throw, so no object exists without its mutex and
// serializer and the methods use both without a check.
SynchronizedStorage::SynchronizedStorage(ozu::IServiceLocator* locator) : ObjectRootEx(locator) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    if (const result_t result = ozu::GetInterface(locator, m_mutex.Ref()); OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, 15, result)
            << "Cannot get qel::IStorageMutex interface";
    }
    if (const result_t result = ozu::GetInterface(locator, m_serializer.Ref()); OZU_FAILED(result)) {
        throw ozu::CheckResultFailedException(kSource, 17, result)
            << "Cannot get ozu::IStorageSerializer2 interface";
    }
}

// The hold covers the adding alone. It ends on return, so what the caller later does with `node`
// is not covered by it.
result_t SynchronizedStorage::AppendNode(ozu::cstr8_t name, ozu::IStorage** node) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "virtual result_t qel::SynchronizedStorage::AppendNode(cstr8_t, ozu::IStorage**)");
    MutexHold hold(m_mutex.get(), true);
    const result_t result =
        OZU_TRACE_CHECK_RESULT_AT(GetTracer(), kSource, __LINE__, m_storage->AppendNode(name, node),
                                  "Cannot append node " << (name != nullptr ? name : ""));
    // Success codes other than 0 are flattened to sOk here, while the plain forwarding methods
    // pass on whatever m_storage answers.
    return OZU_FAILED(result) ? result : ozu::sOk;
}

result_t SynchronizedStorage::RemoveNode(ozu::cstr8_t name) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "virtual result_t qel::SynchronizedStorage::RemoveNode(cstr8_t)");
    MutexHold hold(m_mutex.get(), true);
    return m_storage->RemoveNode(name);
}

// Looking up a node changes nothing, so the shared lock is enough and several readers may search
// at once. As with AppendNode, the lock is gone when the caller gets the node.
result_t SynchronizedStorage::GetNode(ozu::cstr8_t name, ozu::IStorage** node) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "virtual result_t qel::SynchronizedStorage::GetNode(cstr8_t, ozu::IStorage**)");
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetNode(name, node);
}

result_t SynchronizedStorage::GetName(ozu::str8_t buffer, uint32_t& size) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "virtual result_t qel::SynchronizedStorage::GetName(str8_t, uint32_t&)");
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetName(buffer, size);
}

// The count and a later read by index are two separate holds. Another thread may add or remove
// nodes in between, so an index below the count can fail or meet a different node by then.
result_t SynchronizedStorage::GetNodesCount(uint32_t& count) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetNodesCount(count);
}

// `size` goes in as the room in `buffer` and comes back as the length. Clear shows the usual pair
// of calls: a null buffer to learn the length, then the read itself.
result_t SynchronizedStorage::GetNodeName(uint32_t index, ozu::str8_t buffer, uint32_t& size) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "virtual result_t qel::SynchronizedStorage::GetNodeName(uint32_t, str8_t, uint32_t&)");
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetNodeName(index, buffer, size);
}

result_t SynchronizedStorage::GetNode(uint32_t index, ozu::IStorage** node) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetNode(index, node);
}

// As with the nodes, the count may be out of date by the time GetValueName or GetValue is called
// with an index.
result_t SynchronizedStorage::GetValuesCount(uint32_t& count) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetValuesCount(count);
}

result_t SynchronizedStorage::GetValueName(uint32_t index, ozu::str8_t buffer, uint32_t& size) {
    OZU_TRACE_FUNCTION(
        GetTracer(), ozu::eTraceDebug,
        "virtual result_t qel::SynchronizedStorage::GetValueName(uint32_t, str8_t, uint32_t&)");
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetValueName(index, buffer, size);
}

// A reader sees the value either before or after the change, since the exclusive lock waits for
// the shared holders and keeps new ones out.
result_t SynchronizedStorage::SetValue(ozu::cstr8_t name, const ozu::types::variant_t& value,
                                       ozu::IStoredValueFormatter* formatter) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "virtual result_t qel::SynchronizedStorage::SetValue(cstr8_t, const variant_t&, "
                       "IStoredValueFormatter*)");
    MutexHold hold(m_mutex.get(), true);
    return m_storage->SetValue(name, value, formatter);
}

result_t SynchronizedStorage::GetValue(ozu::cstr8_t name, ozu::types::variant_t& value,
                                       ozu::IStoredValueFormatter* formatter) {
    OZU_TRACE_FUNCTION(
        GetTracer(), ozu::eTraceDebug,
        "virtual result_t qel::SynchronizedStorage::GetValue(cstr8_t, variant_t&, IStoredValueFormatter*)");
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetValue(name, value, formatter);
}

result_t SynchronizedStorage::GetValue(uint32_t index, ozu::types::variant_t& value,
                                       ozu::IStoredValueFormatter* formatter) {
    OZU_TRACE_FUNCTION(
        GetTracer(), ozu::eTraceDebug,
        "virtual result_t qel::SynchronizedStorage::GetValue(uint32_t, variant_t&, IStoredValueFormatter*)");
    MutexHold hold(m_mutex.get(), false);
    return m_storage->GetValue(index, value, formatter);
}

// Flushing takes the exclusive lock although it sets nothing, so no reader or writer is at work in
// the storage meanwhile.
result_t SynchronizedStorage::Flush() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    MutexHold hold(m_mutex.get(), true);
    return m_storage->Flush();
}

result_t SynchronizedStorage::AppendNode(ozu::cstr8_t name, const ozu::any_struct_t& value, bool flush) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "result_t qel::SynchronizedStorage::AppendNode(cstr8_t, const any_struct_t&, bool)");
    // An empty structure is refused before the lock is taken and before a node is added, so the
    // storage stays as it was.
    if (value.get() == nullptr) {
        OZU_TRACE(GetTracer(), ozu::eTraceError,
                  (ozu::detail::CheckLocation{kSource, __LINE__, kValidValueCheck, ozu::detail::kBoolCheck})
                      << "result = false"
                      << "Cannot make any struct");
        return ozu::eInvalidState;
    }
    MutexHold hold(m_mutex.get(), true);
    // Declared after `hold` and therefore destroyed before it: the reference on the node is given
    // up while the mutex is still held.
    ozu::objptr_t<ozu::IStorage> node;
    result_t result = OZU_TRACE_CHECK_RESULT_AT(
        GetTracer(), kSource, __LINE__, m_storage->AppendNode(name, node.Ref()), "Failed to add new node");
    if (OZU_FAILED(result)) {
        return result;
    }
    result = m_serializer->Serialize(ozu::anydescrptr_t{value.get(), value.meta()}, node.get(), 0, nullptr);
    if (OZU_FAILED(result)) {
        // The trace names the fixed text of kSerializeCheck and not the call as written above, so
        // the call can be reworded without changing the line that tools search for.
        OZU_TRACE_FAILED_RESULT_AT(GetTracer(), kSource, __LINE__, kSerializeCheck, result,
                                   "Cannot serialize struct");
        return result;
    }
    // Only the new node is flushed, not m_storage as a whole. When this fails the node has already
    // been added and filled.
    if (flush && OZU_FAILED(result = OZU_TRACE_CHECK_RESULT_AT(GetTracer(), kSource, __LINE__, node->Flush(),
                                                               "Cannot flush node"))) {
        return result;
    }
    return ozu::sOk;
}

// Takes no lock itself: the caller must already hold the mutex, as both GetNode overloads do.
// `line` is the caller's line, so that a failure is traced to the overload that asked and not to
// this shared helper.
result_t SynchronizedStorage::Deserialize(const ozu::objptr_t<ozu::IStorage>& node, ozu::any_struct_t& value,
                                          int line) const {
    const result_t result = m_serializer->Deserialize(value, node.get(), 0, nullptr);
    if (OZU_FAILED(result)) {
        OZU_TRACE_FAILED_RESULT_AT(GetTracer(), kSource, line, kDeserializeCheck, result,
                                   "Cannot deserialize struct");
    }
    return result;
}

result_t SynchronizedStorage::GetNode(uint32_t idx, ozu::any_struct_t& value) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "result_t qel::SynchronizedStorage::GetNode(uint32_t, any_struct_t&) const");
    MutexHold hold(m_mutex.get(), false);
    ozu::objptr_t<ozu::IStorage> node;
    // A failed lookup returns before the serializer runs, so `value` keeps what it held.
    if (const result_t result =
            OZU_TRACE_CHECK_RESULT_AT(GetTracer(), kSource, __LINE__, m_storage->GetNode(idx, node.Ref()),
                                      "Cannot get node with index " << idx);
        OZU_FAILED(result)) {
        return result;
    }
    return Deserialize(node, value, __LINE__);
}

result_t SynchronizedStorage::GetNode(ozu::cstr8_t name, ozu::any_struct_t& value) const {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "result_t qel::SynchronizedStorage::GetNode(cstr8_t, any_struct_t&) const");
    MutexHold hold(m_mutex.get(), false);
    ozu::objptr_t<ozu::IStorage> node;
    // The name goes to the storage as it is; only the trace text replaces null with an empty text,
    // since a null pointer must not be streamed.
    if (const result_t result =
            OZU_TRACE_CHECK_RESULT_AT(GetTracer(), kSource, __LINE__, m_storage->GetNode(name, node.Ref()),
                                      "Cannot get node " << (name != nullptr ? name : ""));
        OZU_FAILED(result)) {
        return result;
    }
    return Deserialize(node, value, __LINE__);
}

// One hold spans the removals and the final lookup, so no other thread can add a node of this name
// in between. Calling the class's own RemoveNode would take the mutex again while it is held.
result_t SynchronizedStorage::RemoveAllNodes(ozu::cstr8_t name) {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug,
                       "result_t qel::SynchronizedStorage::RemoveAllNodes(cstr8_t)");
    MutexHold hold(m_mutex.get(), true);
    // Several nodes may share a name, and each call takes away one. With three of them, three
    // calls succeed and the fourth fails, which ends the loop.
    while (OZU_SUCCEEDED(m_storage->RemoveNode(name))) {
    }
    ozu::objptr_t<ozu::IStorage> left;
    // The loop ends on a failure in any case, so that failure says nothing about success; the
    // lookup decides. Nothing left under the name is sOk, also when there was none to begin with,
    // and a node still found is eFail.
    return OZU_FAILED(m_storage->GetNode(name, left.Ref())) ? ozu::sOk : ozu::eFail;
}

// Removes the child nodes one by one and leaves the values of m_storage alone. The first failure
// stops it, and nodes removed up to then stay removed.
result_t SynchronizedStorage::Clear() {
    OZU_TRACE_FUNCTION(GetTracer(), ozu::eTraceDebug);
    MutexHold hold(m_mutex.get(), true);
    uint32_t count = 0;
    result_t result = m_storage->GetNodesCount(count);
    // The count is read once and bounds the rounds: three nodes mean three removals. Each round
    // asks for index 0 and not `i`, because the node that was first is gone after its removal.
    for (uint32_t i = 0; i < count && OZU_SUCCEEDED(result); ++i) {
        uint32_t size = 0;
        result = m_storage->GetNodeName(0, nullptr, size);
        // Asking with a null buffer may answer eBufferTooSmall, which only means that `size` now
        // holds the length. The read below overwrites that code before the loop condition sees it.
        if (OZU_FAILED(result) && result != ozu::eBufferTooSmall) {
            break;
        }
        std::string name(size, '\0');
        result = m_storage->GetNodeName(0, name.data(), size);
        if (OZU_SUCCEEDED(result)) {
            // Passing c_str() ends the name at its first zero, so it makes no difference whether
            // `size` counted a closing zero.
            result = m_storage->RemoveNode(name.c_str());
        }
    }
    return OZU_FAILED(result) ? result : ozu::sOk;
}

}  // namespace qel
