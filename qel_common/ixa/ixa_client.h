#pragma once

// The cloud-network client as the service reaches it through the locator: the status provider and the
// segment-discovery subscription with their callback interfaces, the statistics gate and sink, and the
// product's cloud-network switch. Implementations accept calls from any thread; callbacks come on
// whatever thread the client chooses.

#include <cstdint>

#include "ozu/containers/optional.h"
#include "ozu/rtl/object.h"
#include "ozu/strings/string.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"

namespace ixa {

// What the client tells its status subscribers.
class IIxaStatusEvent : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x3FAA4FFA);

    virtual result_t IxaAvailable(bool available) = 0;
    virtual result_t IxaStatDataChanged() = 0;
    virtual result_t IxaLicenseChanged() = 0;

protected:
    ~IIxaStatusEvent() = default;
};

class IIxaStatusProvider : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x45416D49);

    // sOk when the client can reach the cloud network now.
    virtual result_t GetIxaStatus(bool& available) = 0;
    // The subscriber is held until it unsubscribes.
    virtual result_t Subscribe(IIxaStatusEvent* subscriber) = 0;
    virtual result_t Unsubscribe(IIxaStatusEvent* subscriber) = 0;

protected:
    ~IIxaStatusProvider() = default;
};

struct SegmentEntry {
    ozu::types::string8_t name;
};

struct FlaggedSegmentEntry {
    ozu::types::string8_t name;
    bool confirmed = false;
};

// A change of the client's segment: the one it left and the one it joined, each when known.
struct SegmentChangedInfo {
    ozu::optional_t<SegmentEntry> previous;
    ozu::optional_t<FlaggedSegmentEntry> current;
};

class IDiscoveryEvent : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x0E4635D7);

    virtual result_t SegmentChanged(const ozu::types::string8_t& segment) = 0;
    virtual result_t SegmentChanged2(const SegmentChangedInfo& info) = 0;

protected:
    ~IDiscoveryEvent() = default;
};

class IDiscoveryEventSubscription : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x91882863);

    // The subscriber is held until it unsubscribes.
    virtual result_t Subscribe(IDiscoveryEvent* subscriber) = 0;
    virtual result_t Unsubscribe(IDiscoveryEvent* subscriber) = 0;

protected:
    ~IDiscoveryEventSubscription() = default;
};

// Whether the statistics of an id ("0x" and the record's structure id in lower-case hexadecimal) are
// wanted: sOk when they are to be sent.
class IStatisticsGate : public ozu::IObject {
public:
    OZU_DECLARE_IID(0xA791CE78);

    virtual result_t IsStatisticsAllowed(const ozu::types::string16_t& id) = 0;

protected:
    ~IStatisticsGate() = default;
};

// Takes a statistics record for the submitter; the record is copied.
class IStatisticsCollector : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x2BE8AB19);

    virtual result_t Clear(const ozu::types::string16_t& id) = 0;
    virtual result_t Put(const ozu::anydescrptr_t& record, const ozu::types::string16_t& id) = 0;

protected:
    ~IStatisticsCollector() = default;
};

// The collector of clients that keep one record for every id.
class IStatisticsCollectorBasic : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x2702A491);

    virtual result_t Put(const ozu::anydescrptr_t& record) = 0;

protected:
    ~IStatisticsCollectorBasic() = default;
};

// Hands the records taken for an id on to the cloud network.
class IStatisticsSubmitter : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x4C28270D);

    virtual result_t Submit(const ozu::types::string16_t& id) = 0;

protected:
    ~IStatisticsSubmitter() = default;
};

}  // namespace ixa

// The product's cloud-network switch.
class IQelIxaSwitch : public ozu::IObject {
public:
    OZU_DECLARE_IID(0x82646742);

    // sOk when the product is set to use the cloud network, sFalse when it is not.
    virtual result_t IsIxaInUse() = 0;

protected:
    ~IQelIxaSwitch() = default;
};
