#pragma once
// The threats the scanning engine reported, as the platform's threats manager keeps them while the
// service runs: threats::IManager over the list, and qel::IQelThreatsInfoProvider for the status report's
// current threats. It hears the engine as one of its observers. Any thread may call it; one mutex guards
// the list. REQUIRES: the locator (in which it finds the backup storage) outlives it.

#include <cstdint>
#include <map>
#include <mutex>

#include "ozu/object/object.h"
#include "platform/scanner/scan_observer.h"
#include "qel_common/threats/threats_manager.h"

namespace platform::scanner {

class ThreatsManager : public ozu::object::Ifaces<threats::IManager, qel::IQelThreatsInfoProvider> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    explicit ThreatsManager(ozu::IServiceLocator* locator);

    // threats::IManager
    result_t VerifyThreats() override;
    result_t DeleteThreat(threats::ThreatID id) override;
    result_t DiscardThreat(threats::ThreatID id) override;
    result_t GetThreat(threats::ThreatID id, threats::ThreatInfo& info) override;
    result_t GetThreatCollection(threats::SessionID session, threats::ThreatsFilters::Type filter,
                                 threats::ICollection** collection) override;
    // Through the backup storage, which never replaces a file: overwrite true is eNotSupported, a threat
    // without a kept copy eNotFound.
    result_t RestoreObject(threats::ThreatID id, const ozu::types::string16_t& path, bool overwrite) override;
    result_t UpdateThreat(threats::ThreatInfo& info, ozu::IIO* object) override;
    result_t UpdateThreatStatus(threats::ThreatInfo& info, bool processed, threats::ThreatInfo* previous,
                                threats::ThreatIndex index, bool notify) override;
    result_t Backup(threats::ThreatID id, ozu::IIO* out) override;

    // qel::IQelThreatsInfoProvider
    result_t GetCurrentThreatsInfo(qel::ThreatsInfo& threats) override;

    // What the engine tells; called on its scanning threads.
    void Detected(const ScanRunInfo& run, ThreatInfo& threat);
    void Acted(ThreatInfo& threat, std::uint32_t action, result_t result);
    void Finished(ThreatInfo& threat, std::uint32_t status);

private:
    // The id of the copy kept of the threat's object, and the storage that holds it; eNotFound when no
    // copy is kept.
    template <class Storage>
    result_t KeptCopy(threats::ThreatID id, threats::QbObjectID& copy, ozu::objptr_t<Storage>& storage);

    ozu::objptr_t<ozu::IServiceLocator> m_locator;
    std::mutex m_mutex;
    std::map<threats::ThreatID, threats::ThreatInfo> m_threats;
};

// The observer that tells the threats manager what the engine reports.
std::shared_ptr<ScanObserver> ThreatsObserver(ozu::objptr_t<ThreatsManager> manager);

}  // namespace platform::scanner
