#pragma once

// An ozu::IStorage facade over another storage tree that holds the platform's storage mutex for every
// call: exclusively for the calls that change the tree, shared for those that only read it. Beside the
// storage operations it stores described structures as child nodes and reads them back. Any thread may
// call it once the creator has attached the inner storage (InnerStorage()) and before handing the object
// out. Nodes it hands out are the inner tree's own: calls on them are not synchronized.

#include "ozu/object/object.h"
#include "ozu/storage/storage_serializer.h"
#include "qel_common/synchronized_storage/storage_mutex.h"

namespace qel {

class SynchronizedStorage
    : public ozu::object::Ifaces<ozu::IStorage>,
      public ozu::ObjectRootEx<
          ozu::CompositeServiceStrategyHelper<ozu::ServiceStrategyAdapter<ozu::AllocatorProvider>,
                                              ozu::ServiceStrategyAdapter<ozu::TracerProvider>,
                                              ozu::ServiceStrategyAdapter<ozu::ServiceLocatorProvider>,
                                              ozu::NoServiceStrategy, ozu::NoServiceStrategy>> {
public:
    // Takes the allocator, tracer, storage mutex and storage serializer from the locator; throws
    // ozu::GetInterfaceException or ozu::CheckResultFailedException when one is missing.
    explicit SynchronizedStorage(ozu::IServiceLocator* locator);

    // The slot of the inner storage, for the creator to fill.
    ozu::objptr_t<ozu::IStorage>& InnerStorage() noexcept { return m_storage; }

    result_t AppendNode(ozu::cstr8_t name, ozu::IStorage** node) override;
    result_t RemoveNode(ozu::cstr8_t name) override;
    result_t GetNode(ozu::cstr8_t name, ozu::IStorage** node) override;
    result_t GetName(ozu::str8_t buffer, uint32_t& size) override;
    result_t GetNodesCount(uint32_t& count) override;
    result_t GetNodeName(uint32_t index, ozu::str8_t buffer, uint32_t& size) override;
    result_t GetNode(uint32_t index, ozu::IStorage** node) override;
    result_t GetValuesCount(uint32_t& count) override;
    result_t GetValueName(uint32_t index, ozu::str8_t buffer, uint32_t& size) override;
    result_t SetValue(ozu::cstr8_t name, const ozu::types::variant_t& value,
                      ozu::IStoredValueFormatter* formatter) override;
    result_t GetValue(ozu::cstr8_t name, ozu::types::variant_t& value,
                      ozu::IStoredValueFormatter* formatter) override;
    result_t GetValue(uint32_t index, ozu::types::variant_t& value,
                      ozu::IStoredValueFormatter* formatter) override;
    result_t Flush() override;

    // Adds a child `name` holding value, flushed when flush is set; 0x8000006A for an empty value.
    // A child whose serialization or flush fails stays in the tree.
    result_t AppendNode(ozu::cstr8_t name, const ozu::any_struct_t& value, bool flush);
    // Reads the child at idx, or the first child named name, into value; value changes only on success.
    result_t GetNode(uint32_t idx, ozu::any_struct_t& value) const;
    result_t GetNode(ozu::cstr8_t name, ozu::any_struct_t& value) const;
    // Removes every child named name; 0x8000004B when the inner storage keeps one.
    result_t RemoveAllNodes(ozu::cstr8_t name);
    // Removes every child; the node's own values stay.
    result_t Clear();

private:
    result_t Deserialize(const ozu::objptr_t<ozu::IStorage>& node, ozu::any_struct_t& value, int line) const;

    ozu::objptr_t<qel::IStorageMutex> m_mutex;
    ozu::objptr_t<ozu::IStorage> m_storage;
    ozu::objptr_t<ozu::IStorageSerializer2> m_serializer;
};

}  // namespace qel
