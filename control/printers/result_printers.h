#pragma once

// The text of one record received from the service: every printer writes a small table of label and
// value lines through PrintTable, so that all listings of the tool look alike. Labels are catalogue
// messages in the current language (the backup printer uses fixed field names). The command's thread;
// no state between calls. A time without a local representation throws (the text written until then
// stays in the stream).

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "control/printers/printed_records.h"
#include "localization/tr_message.h"
#include "qel_common/types/task_info.h"

namespace qel::control {

// Label and value, both in the locale's multibyte encoding.
using TableRow = std::pair<std::string, std::string>;
using TableRows = std::vector<TableRow>;

// Each row with a value as: indent spaces, the label padded to the widest label of all rows (measured
// in screen columns) plus two, ": ", the value with its control characters escaped (values come from
// the service) and a line feed. Rows with an empty value are left out but their labels still widen
// the column, which is at least minWidth.
std::ostream& PrintTable(std::ostream& stream, const TableRows& rows, int minWidth, int indent);

std::ostream& PrintScanResult(std::ostream& stream, const ScanStatistics& statistics);
std::ostream& PrintBlockedHosts(std::ostream& stream, const host_blocker::BlockedHost& host);
std::ostream& PrintCertificates(std::ostream& stream, const root_certificates::Certificate& certificate);
std::ostream& PrintBackupObject(std::ostream& stream, const BackupItem& item);
std::ostream& PrintTaskInfo(std::ostream& stream, const core::TaskInfo& task);
// UTF-16 text in the locale's multibyte encoding; a character it cannot represent becomes "?".
std::string LocaleTextWithQuestionMarks(const ozu::types::string16_t& text);
// A name or word from outside the tool as the tool shows it in a line of its own: as above, with its
// control characters escaped.
std::string ShownText(const ozu::types::string16_t& text);
// Messages rendered as qel::tr renders them, one a line, every text parameter (a setting's name or
// value, as a rule) with its control characters escaped.
std::string ShownMessages(const ozu::types::vector_t<TrMessage>& messages);
// The name of a task state in the current language; "Unknown" for a value past the known states.
std::string TaskStateLabel(types::TaskState::Type state);

// The address as text: dotted decimal for IPv4, the compact form for IPv6 (the first run of two or more
// zero groups as "::", an embedded IPv4 address where the address form calls for one); empty for any
// other family.
std::string AddressText(const tools::IpAddress& address);

// Screen columns of a label: wcswidth of its wide form, the count of wide characters when some is not
// printable, the count of bytes when it is not valid in the locale's encoding.
size_t LabelWidth(const std::string& label);

// The local time of a framework date-time as "%Y-%m-%d %H:%M:%S". Throws
// ozu::datetime::TimeSystemError (0x80000046) for a time before 1601 or without a local representation.
std::string LocalDateTimeText(ozu::datetime_t time);

}  // namespace qel::control
