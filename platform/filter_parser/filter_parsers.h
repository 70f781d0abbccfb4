#pragma once
// The platform's filter text parsers of the control tool, one grammar (filter_grammar.h) over two
// field tables: the backup storage's objects (IBackupQueryParser) and the events (IQueryFilterParser).
// Stateless; any thread may call them.

#include "platform/filter_parser/filter_grammar.h"
#include "qel_common/events/filter_text_parser.h"

namespace platform {

// ObjectId, FileName, DangerLevel, DetectType, DetectName, CompoundObject, AddTime, FileSize.
const filter::FieldTable& BackupFilterFields();
// EventType, EventId, Date, DangerLevel and the names of the events' additional fields.
const filter::FieldTable& EventFilterFields();

// A new parser with one reference.
result_t CreateBackupQueryParser(qel::IBackupQueryParser** out);
result_t CreateEventQueryParser(qel::IQueryFilterParser** out);

}  // namespace platform
