#pragma once
// The platform's application inventory. An inventory scan task of the task manager hands every file of
// its scope to an InventoryCollector, which keeps the executables, scripts and other executable files
// that the task's settings ask for, each with its size and SHA-256; a run that walked its whole scope
// replaces the inventory kept by the InventoryStore, in a root-only file of the service's private data
// (doc/record_files.md). The store answers qel::IInventoryInfoProvider from that file and takes new
// inventories through IInventoryRecorder. Any thread may call the store; a collector belongs to its run.

#include <mutex>
#include <string>

#include "ozu/object/object.h"
#include "ozu/util/rtl_impl/anydescrptr_holder.h"
#include "qel_common/protection/inventory.h"

namespace platform {

// Where a finished inventory scan leaves what it found.
class IInventoryRecorder : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x1E5A7C31);

    // Replaces the inventory; the applications get the ids 1 on, in their order.
    virtual result_t Record(qel::ApplicationList list) = 0;

protected:
    ~IInventoryRecorder() = default;
};

class InventoryCollector {
public:
    // settings: the run's qel::settings::InventoryScanSettings.
    explicit InventoryCollector(const ozu::any_struct_t& settings);

    // Takes the file when it is of a kind the settings ask for and can be read whole.
    void Visit(const std::string& path);
    // Hands what was found, dated now, to the locator's recorder.
    result_t Finish(ozu::IServiceLocator* locator);

private:
    bool m_binaries = true;
    bool m_scripts = true;
    bool m_allExecutable = true;
    qel::ApplicationList m_found;
};

class InventoryStore : public ozu::object::Ifaces<qel::IInventoryInfoProvider, IInventoryRecorder> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit InventoryStore(std::string path);

    // Time 0 and no application before the first inventory; 0x80000310 (syntax error) for a file that
    // is not one of this store's.
    result_t GetApplicationList(qel::ApplicationList& list) const override;
    result_t GetApplicationInfo(const qel::ApplicationId& id, qel::ApplicationInfo& info) const override;
    result_t GetApplicationIdList(std::uint64_t first, std::uint64_t count,
                                  ozu::types::vector_t<long unsigned int>& ids) const override;
    result_t Record(qel::ApplicationList list) override;

private:
    const std::string m_path;
    mutable std::mutex m_mutex;
};

// The inventory's place in the service's private data.
std::string InventoryPath();

result_t CreateInventoryStore(std::string path, qel::IInventoryInfoProvider** out);

}  // namespace platform
