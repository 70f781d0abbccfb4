#pragma once
// The ports of the administration network agent as the platform keeps them: qel::ITelvoPorts over one
// root-only file, private/storage/telvoPorts.xml (doc/app_settings_xml.md), whose ports are held as
// "Number" and "Protocol" ("Tcp" or "Udp"). Any thread may call it.

#include <cstdint>
#include <string>

#include "install/install_paths.h"
#include "ozu/meta/describe.h"
#include "ozu/object/object.h"
#include "platform/ixa_settings/kept_record.h"
#include "qel_common/ixa/ixa_settings.h"

namespace platform {

inline constexpr auto& kTelvoPortsPath = qel::install::kTelvoPortsFile;

struct StoredTelvoPort {
    std::uint16_t number = 0;
    ozu::types::string8_t protocol;
};

struct TelvoPortsRecord {
    ozu::types::vector_t<StoredTelvoPort> ports;
};

class TelvoPortList : public ozu::object::Ifaces<qel::ITelvoPorts> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    TelvoPortList(std::string path, ozu::ITracer* tracer) : m_record(std::move(path), tracer) {}

    result_t Load() { return m_record.Load(); }

    result_t SetTelvoPorts(const ozu::types::vector_t<qel::TelvoPort>& ports) override;

private:
    KeptRecord<TelvoPortsRecord> m_record;
};

// The list kept at path, loaded, with one reference; a damaged file gives way to its last good copy or
// the defaults and is reported, traced by tracer (may be null).
result_t CreateTelvoPortList(TelvoPortList** out, const std::string& path = kTelvoPortsPath.c_str(),
                             ozu::ITracer* tracer = nullptr);

}  // namespace platform

template <>
struct ozu::meta::Described<platform::StoredTelvoPort> {
    using T = platform::StoredTelvoPort;
    static constexpr ozu::types::serid_t kId = 0x7A5C0352;
    static constexpr const char* kName = "platform::StoredTelvoPort";
    static constexpr auto kFields =
        std::tuple{OZU_META_NAMED_FIELD(T, number, "Number"), OZU_META_NAMED_FIELD(T, protocol, "Protocol")};
};

template <>
struct ozu::meta::Described<platform::TelvoPortsRecord> {
    using T = platform::TelvoPortsRecord;
    static constexpr ozu::types::serid_t kId = 0x7A5C0353;
    static constexpr const char* kName = "platform::TelvoPortsRecord";
    static constexpr auto kFields = std::tuple{OZU_META_NAMED_FIELD(T, ports, "Ports")};
};
