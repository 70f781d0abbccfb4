#pragma once

// qel::Event: one thing that happened in the service (a task changed state, an object was detected,
// settings changed), with its typed fields. Producers build it on their own thread and hand it to the
// event bus by copy or move; afterwards one thread at a time works on it. A plain value without locks.

#include <cstdint>
#include <string>

#include "ozu/containers/optional.h"
#include "ozu/containers/vector.h"
#include "ozu/meta/describe.h"
#include "ozu/rtl/result.h"
#include "ozu/strings/string.h"
#include "ozu/variant/variant.h"
#include "qel_common/types/enums.h"
#include "qel_common/types/user_info.h"

namespace qel {

// A stored field of an event; its name is also the events database's column name.
struct AdditionalField {
    types::AdditionalName::Type name{};
    ozu::types::variant_t data;
};

// A field that travels with the event to subscribers but is never written to the events database.
struct RuntimeField {
    std::uint32_t name = 0;
    ozu::types::variant_t data;
};

struct Event {
    using IdType = std::int64_t;

    // A new event: number 0, no user, no fields, dated now (whole seconds since 1970-01-01 UTC).
    Event() noexcept;
    Event(types::EventName::Type eventType, types::DangerLevel::Type level,
          types::Initiator::Type eventInitiator) noexcept;

    // Appends one field; throws nothing. sOk, or eFail when the value cannot be copied or the field list
    // cannot grow (the event is then unchanged).
    result_t AddData(types::AdditionalName::Type fieldName, const std::string& value) noexcept;
    result_t AddData(types::AdditionalName::Type fieldName, const ozu::types::string8_t& value) noexcept;
    result_t AddData(types::AdditionalName::Type fieldName, const ozu::types::string16_t& value) noexcept;
    result_t AddData(types::AdditionalName::Type fieldName, std::uint32_t value) noexcept;
    result_t AddData(types::AdditionalName::Type fieldName, std::uint64_t value) noexcept;

    // Copies the value of the first field named fieldName into value. sOk; eNotFound when there is no
    // such field or the first one holds an empty value; eBadCast when it holds a value of another type
    // than value's. value is untouched unless sOk is returned.
    result_t GetAdditionalData(types::AdditionalName::Type fieldName, std::string& value) const noexcept;
    result_t GetAdditionalData(types::AdditionalName::Type fieldName,
                               ozu::types::string8_t& value) const noexcept;
    result_t GetAdditionalData(types::AdditionalName::Type fieldName,
                               ozu::types::string16_t& value) const noexcept;
    result_t GetAdditionalData(types::AdditionalName::Type fieldName, std::uint32_t& value) const noexcept;
    result_t GetAdditionalData(types::AdditionalName::Type fieldName, std::uint64_t& value) const noexcept;
    // The value as it is stored, of any type.
    result_t GetAdditionalData(types::AdditionalName::Type fieldName,
                               ozu::types::variant_t& value) const noexcept;

    IdType id = 0;  // set by the event storer when it stores the event
    types::EventName::Type type{};
    types::DangerLevel::Type dangerLevel{};
    types::Initiator::Type initiator{};
    ozu::optional_t<UserInfo> user;                          // the user the event concerns, if any
    std::int64_t date = 0;                                   // seconds since 1970-01-01 00:00 UTC
    ozu::types::vector_t<AdditionalField> additionalFields;  // in the order they were added
    ozu::types::vector_t<RuntimeField> runtimeFields;

private:
    // The first field named fieldName, or null.
    const AdditionalField* FindField(types::AdditionalName::Type fieldName) const noexcept;
    result_t Append(types::AdditionalName::Type fieldName, ozu::types::variant_t&& value) noexcept;
};

}  // namespace qel

template <>
struct ozu::meta::Described<qel::AdditionalField> {
    static constexpr ozu::types::serid_t kId = 0x0EFA8E30;
    static constexpr const char* kName = "AdditionalField";
};

template <>
struct ozu::meta::Described<qel::RuntimeField> {
    static constexpr ozu::types::serid_t kId = 0xD1345CF5;
    static constexpr const char* kName = "RuntimeField";
};
