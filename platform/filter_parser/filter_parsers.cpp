/*
 * Binds the shared filter grammar to two field tables and hands the pairs out as parser objects.
 * Each parser is an instance of one class template, fixed at compile time to an interface and to
 * the function that returns its table, so a Parse call goes straight to ParseFilterText with that
 * table. The tables are constants, and the parsers hold no data of their own.
 */
#include "platform/filter_parser/filter_parsers.h"

#include "ozu/object/object.h"

namespace platform {

namespace {

using filter::Field;
using filter::FieldTable;
using filter::ValueKind;
using qel::types::EnumId;

template <class Interface, const FieldTable& (*Fields)()>
class FilterTextParser : public ozu::object::Ifaces<Interface> {
public:
    using ObjectFactoryPolicy = ozu::SimpleObjectFactory;

    result_t Parse(const std::string& text, qel::QueryFilter& filter, std::string& error) override {
        return filter::ParseFilterText(Fields(), text, filter, error);
    }
};

template <class Parser, class Interface>
result_t Create(Interface** out) {
    // The object is created as its concrete type and converted to the interface only on success;
    // after a failure *out keeps what it held.
    Parser* created = nullptr;
    const result_t result = ozu::CreateInstance(nullptr, &created);
    if (OZU_SUCCEEDED(result)) {
        *out = created;
    }
    return result;
}

}  // namespace

const FieldTable& BackupFilterFields() {
    // DangerLevel takes a level's name or its number here. The event table has the same field as a
    // plain Number, where a name would stay text.
    static constexpr Field kFields[] = {
        {"ObjectId", ValueKind::Unsigned},
        {"FileName", ValueKind::Text},
        {"DangerLevel", ValueKind::EnumValue, EnumId::DangerLevel},
        {"DetectType", ValueKind::EnumValue, EnumId::DetectType},
        {"DetectName", ValueKind::Text},
        {"CompoundObject", ValueKind::Truth},
        {"AddTime", ValueKind::Time},
        {"FileSize", ValueKind::Unsigned},
    };
    // Without an enumeration of further fields, a name outside these eight is refused.
    static constexpr FieldTable kTable{kFields, std::nullopt};
    return kTable;
}

const FieldTable& EventFilterFields() {
    // Numbers are compared as numbers and the store's dates are UTC, so the values are typed: the
    // event store and the wait for events then compare the same instant.
    static constexpr Field kFields[] = {
        {"EventType", ValueKind::Number},
        {"EventId", ValueKind::Number},
        {"Date", ValueKind::NumberOrTime},
        {"DangerLevel", ValueKind::Number},
    };
    // Every additional name shares the kind Number: a value 123 becomes an integer, abc stays a
    // text.
    static constexpr FieldTable kTable{kFields, EnumId::AdditionalName, ValueKind::Number};
    return kTable;
}

result_t CreateBackupQueryParser(qel::IBackupQueryParser** out) {
    return Create<FilterTextParser<qel::IBackupQueryParser, BackupFilterFields>>(out);
}

result_t CreateEventQueryParser(qel::IQueryFilterParser** out) {
    return Create<FilterTextParser<qel::IQueryFilterParser, EventFilterFields>>(out);
}

}  // namespace platform
