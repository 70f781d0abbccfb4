/*
 * Turns service records into lines of text in two steps: small converters make a locale-encoded
 * string of each field, and one table writer aligns, escapes and prints the strings. Each record
 * printer builds its whole row list before the table writer runs, so a time that cannot be
 * converted throws before any row is written. An empty string marks a field with nothing to show,
 * and its row is dropped. Values placed in rows must be unescaped, because the table writer
 * escapes them; a task's name, written straight to the stream, is escaped first.
 */
#include "control/printers/result_printers.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "localization/translator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/types/enum_names.h"
#include "qel_utils/export/qel_utils/date_to_string_and_viceversa.h"

namespace qel::control {

namespace {

std::string Text(Msg id) {
    return TranslationInnards::Tr(id, 0);
}

template <class Integer>
std::string Decimal(Integer value) {
    return std::to_string(value);
}

// Copies by size, so zero bytes inside the text are kept.
std::string Narrow(const ozu::types::string8_t& text) {
    return std::string(text.data(), text.size());
}

std::string Ipv4Text(uint32_t address) {
    char text[16];
    const int length = std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                                     (address >> 8) & 0xFF, address & 0xFF);
    return std::string(text, static_cast<size_t>(length));
}

// zeroRun counts zero groups seen but not yet written; the length of the run decides its form once
// it ends. For 2001:db8:0:0:0:0:0:1 the loop writes "2001:db8:", counts five zeros, and at the
// last group adds a second colon and "1", giving "2001:db8::1".
std::string Ipv6Text(const tools::IpAddress& address) {
    if (address.low == 0 && address.high == 0) {
        return "::";
    }
    uint16_t g[8];
    for (int i = 0; i < 4; ++i) {
        // Groups are taken from the most significant end, so g[0] to g[3] come from high and g[4]
        // to g[7] from low.
        g[i] = static_cast<uint16_t>(address.high >> (48 - 16 * i));
        g[4 + i] = static_cast<uint16_t>(address.low >> (48 - 16 * i));
    }
    const bool zeroPrefix = g[0] == 0 && g[1] == 0 && g[2] == 0 && g[3] == 0;
    // The last 32 bits are shown as IPv4 for four layouts: 0x5efe in the sixth group or, after
    // four zero groups, 0:ffff, ffff:0, or 0:0 with a nonzero seventh group. That last condition
    // keeps ::1 in hexadecimal.
    const bool embedded =
        g[5] == 0x5efe || (zeroPrefix && ((g[4] == 0 && g[5] == 0xffff) || (g[4] == 0xffff && g[5] == 0) ||
                                          (g[4] == 0 && g[5] == 0 && g[6] != 0)));
    std::string text;
    int zeroRun = 0;  // negative once the "::" has been written
    for (int i = 0; i < 8; ++i) {
        // Separates this group from the one before. An address that starts with zeros has no text
        // yet, so the first colon of its "::" is written here, once a second zero has been
        // counted.
        if ((!text.empty() && text.back() != ':') || (text.empty() && zeroRun >= 2)) {
            text += ':';
        }
        if (embedded && i == 6) {
            if (zeroRun >= 2) {
                text += ':';
            }
            return text + Ipv4Text(static_cast<uint32_t>(address.low));
        }
        if (g[i] == 0) {
            // A later zero is written out, since "::" may stand in an address only once.
            if (zeroRun < 0) {
                text += '0';
            } else {
                ++zeroRun;
            }
            continue;
        }
        // A single zero is written as it is, and the count returns to 0 so that a longer run
        // further on can still be shortened: 1:0:2:0:0:0:0:3 becomes "1:0:2::3".
        if (zeroRun == 1) {
            text += "0:";
            zeroRun = 0;
        } else if (zeroRun >= 2) {
            text += ':';
            zeroRun = -1;
        }
        char group[8];
        text.append(group, static_cast<size_t>(std::snprintf(group, sizeof(group), "%x", g[i])));
    }
    // The address ended inside a zero run: 1:2:3:4:5:6:7:0 still needs its last "0", while
    // 1:0:0:0:0:0:0:0 becomes "1::".
    if (zeroRun == 1) {
        text += '0';
    } else if (zeroRun >= 2) {
        text += ':';
    }
    return text;
}

// What a character without a representation in the locale's encoding does to the converted text.
enum class Unconvertible { Question, EmptyAll };

// UTF-16 text in the locale's multibyte encoding, surrogate pairs joined, a zero unit kept as a zero
// byte.
std::string ToLocaleText(const ozu::types::string16_t& text, Unconvertible policy) {
    std::string converted;
    const char16_t* p = text.data();
    const char16_t* end = p + text.size();
    while (p < end) {
        char32_t codePoint = *p++;
        // A high unit followed by a low one forms one code point: 0xD83D 0xDE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. An unpaired unit goes on unchanged, and wcrtomb decides
        // whether to accept it.
        if (codePoint >= 0xD800 && codePoint < 0xDC00 && p < end && *p >= 0xDC00 && *p < 0xE000) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*p++ - 0xDC00);
        }
        if (codePoint == 0) {
            converted += '\0';
            continue;
        }
        char bytes[MB_LEN_MAX];
        // A fresh state for each character keeps a failed conversion from affecting the next one.
        std::mbstate_t state{};
        const size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(codePoint), &state);
        if (length != static_cast<size_t>(-1)) {
            converted.append(bytes, length);
        } else if (policy == Unconvertible::Question) {
            converted += '?';
        } else {
            return std::string();
        }
    }
    return converted;
}

// Edits the parameters in place and descends into messages nested as parameters, so their text is
// escaped as well. The wording of the message itself is left alone.
void EscapeParameters(TrMessage& message) {
    for (TrMessage::Param& param : message.params) {
        if (param.text) {
            const std::string escaped =
                tools::EscapeControlCharacters({param.text->data(), param.text->size()});
            param.text = ozu::types::basic_string_t<char>(escaped.data(), escaped.size());
        }
        if (param.message) {
            EscapeParameters(*param.message);
        }
    }
}

// A negative time arrives here as unsigned, so -2 is reported as 18446744073709551614.
[[noreturn]] void ThrowTimeError(const char16_t* text, uint64_t value) {
    ozu::types::string16_t message(text);
    message += ozu::text::MultibyteToUtf16(std::to_string(value).c_str());
    throw ozu::datetime::TimeSystemError(__FILE__, __LINE__, message, ozu::eInvalidArgument);
}

}  // namespace

std::string LocaleTextWithQuestionMarks(const ozu::types::string16_t& text) {
    return ToLocaleText(text, Unconvertible::Question);
}

std::string ShownText(const ozu::types::string16_t& text) {
    return tools::EscapeControlCharacters(ToLocaleText(text, Unconvertible::Question));
}

std::string ShownMessages(const ozu::types::vector_t<TrMessage>& messages) {
    // EscapeParameters changes what it is given, so it gets a copy of the const list.
    ozu::types::vector_t<TrMessage> shown = messages;
    for (TrMessage& message : shown) {
        EscapeParameters(message);
    }
    return tr(shown);
}

std::string TaskStateLabel(types::TaskState::Type state) {
    static const Msg kLabels[] = {Msg::TaskStateStarting,  Msg::TaskStateStarted,  Msg::TaskStatePausing,
                                  Msg::TaskStateSuspended, Msg::TaskStateResuming, Msg::TaskStateStopping,
                                  Msg::TaskStateStopped,   Msg::TaskStateUnknown};
    // The enum value is the index, so the table must keep the enum's order. The unsigned cast
    // turns a negative value into a large index, which gets the unknown label like any other value
    // out of range.
    const auto index = static_cast<uint32_t>(state);
    return Text(index < std::size(kLabels) ? kLabels[index] : Msg::TaskStateUnknown);
}

std::ostream& PrintTable(std::ostream& stream, const TableRows& rows, int minWidth, int indent) {
    std::vector<size_t> widths;
    widths.reserve(rows.size());
    size_t column = minWidth > 0 ? static_cast<size_t>(minWidth) : 0;
    for (const TableRow& row : rows) {
        widths.push_back(LabelWidth(row.first));
        column = std::max(column, widths.back());
    }
    const std::string indentText(indent > 0 ? static_cast<size_t>(indent) : 0, ' ');
    const std::string separator = Text(Msg::ColonWithSpace);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].second.empty()) {
            continue;
        }
        // column is at least as large as each width, so the unsigned subtraction cannot wrap. With
        // column 26, a label 12 columns wide gets 26 + 2 - 12 = 16 spaces.
        stream << indentText << rows[i].first << std::string(column + 2 - widths[i], ' ') << separator
               << tools::EscapeControlCharacters(rows[i].second) << '\n';
    }
    return stream;
}

std::ostream& PrintScanResult(std::ostream& stream, const ScanStatistics& s) {
    // The carriage return starts the table at the left edge even when the cursor stands behind an
    // unfinished line. A count of zero is the text "0", not an empty value, so its row is printed.
    stream << '\r';
    return PrintTable(stream,
                      {{Text(Msg::ScannedObjects), Decimal(s.scannedObjects)},
                       {Text(Msg::TotalDetectedObjects), Decimal(s.detectedObjects)},
                       {Text(Msg::InfectedOtherObjects), Decimal(s.infectedAndOtherObjects)},
                       {Text(Msg::CuredObjects), Decimal(s.disinfectedObjects)},
                       {Text(Msg::MovedToBackup), Decimal(s.movedToBackupObjects)},
                       {Text(Msg::RemovedObjects), Decimal(s.removedObjects)},
                       {Text(Msg::NotCuredObjects), Decimal(s.notDisinfectedObjects)},
                       {Text(Msg::ScanErrors), Decimal(s.scanErrors)},
                       {Text(Msg::PasswordProtectedObjects), Decimal(s.passwordProtectedObjects)},
                       {Text(Msg::SkippedObjects), Decimal(s.skippedObjects)}},
                      26, 0);
}

// An address of an unknown family comes back empty, which drops the host row.
std::ostream& PrintBlockedHosts(std::ostream& stream, const host_blocker::BlockedHost& host) {
    constexpr const char* kFormat = "%Y-%m-%d %H:%M";
    stream << '\r';
    return PrintTable(stream,
                      {{Text(Msg::Host), AddressText(host.host)},
                       {Text(Msg::BlockDate), tools::LocalTimeToString(host.blockTime, kFormat)},
                       {Text(Msg::WillBeUnblocked), tools::LocalTimeToString(host.unblockTime, kFormat)}},
                      18, 0);
}

std::ostream& PrintCertificates(std::ostream& stream, const root_certificates::Certificate& c) {
    stream << '\r';
    return PrintTable(stream,
                      {{Text(Msg::CertificateSubject), Narrow(c.subject)},
                       {Text(Msg::CertificateIssuer), Narrow(c.issuer)},
                       {Text(Msg::CertificateSerialNumber), Narrow(c.serialNumber)},
                       {Text(Msg::CertificateValidFrom), LocalDateTimeText(c.validFrom)},
                       {Text(Msg::CertificateValidUntil), LocalDateTimeText(c.validUntil)},
                       {Text(Msg::CertificateThumbprint), Narrow(c.sha256Fingerprint)}},
                      1, 4);
}

std::ostream& PrintBackupObject(std::ostream& stream, const BackupItem& item) {
    stream << "ObjectId" << Text(Msg::ColonWithSpace) << Decimal(item.objectId) << '\n';
    // The longest field name has 14 characters, so the minimum of 23 sets the column, and each
    // separator comes 25 columns after the indent.
    return PrintTable(stream,
                      {{"FileName", ToLocaleText(item.fileName, Unconvertible::Question)},
                       {"DangerLevel", types::ToString(item.dangerLevel)},
                       {"DetectType", types::ToString(item.detectType)},
                       {"DetectName", Narrow(item.detectName)},
                       {"CompoundObject", types::ToString(item.compoundObject)},
                       {"AddTime", LocalDateTimeText(item.addTime)},
                       {"FileSize", Decimal(item.fileSize)}},
                      23, 4);
}

std::ostream& PrintTaskInfo(std::ostream& stream, const core::TaskInfo& task) {
    stream << Text(Msg::TaskInfoName) << Text(Msg::ColonWithSpace) << ShownText(task.GetDisplayName())
           << '\n';
    // With EmptyAll, a type that the locale cannot fully represent becomes an empty value, so its
    // row is left out instead of showing question marks.
    return PrintTable(stream,
                      {{Text(Msg::TaskInfoID), Decimal(task.taskId)},
                       {Text(Msg::TaskInfoType), ToLocaleText(task.taskType, Unconvertible::EmptyAll)},
                       {Text(Msg::TaskInfoState), TaskStateLabel(task.taskState)}},
                      1, 4);
}

// family holds 4 or 6, not the AF_ constants. An IPv4 address sits in the lower 32 bits of low.
std::string AddressText(const tools::IpAddress& address) {
    switch (address.family) {
        case 4:
            return Ipv4Text(static_cast<uint32_t>(address.low));
        case 6:
            return Ipv6Text(address);
        default:
            return std::string();
    }
}

// Padding by bytes would misalign labels outside ASCII: four Cyrillic letters take 8 bytes in
// UTF-8 but 4 columns. The first mbsrtowcs call only counts the wide characters; the second
// converts them into a string of that size.
size_t LabelWidth(const std::string& label) {
    std::mbstate_t state{};
    const char* source = label.c_str();
    const size_t count = std::mbsrtowcs(nullptr, &source, 0, &state);
    if (count == static_cast<size_t>(-1)) {
        return label.size();
    }
    std::wstring wide(count, L'\0');
    source = label.c_str();
    state = std::mbstate_t{};
    std::mbsrtowcs(wide.data(), &source, count, &state);
    const int width = ::wcswidth(wide.c_str(), wide.size());
    return width < 0 ? count : static_cast<size_t>(width);
}

std::string LocalDateTimeText(ozu::datetime_t time) {
    if (time < -1) {
        ThrowTimeError(u"Invalid utc timestamp for posix platform ", static_cast<uint64_t>(time));
    }
    const int64_t sinceEpoch = time - ozu::datetime::kPosixEpochTicks;
    // The division drops the fraction of a second; localtime_r then applies the time zone, and
    // returns null when the year does not fit into tm.
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch / ozu::datetime::kTicksPerSecond);
    tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        ThrowTimeError(u"Cannot represent time in broken down format ", static_cast<uint64_t>(sinceEpoch));
    }
    return ozu::datetime::FormatTime(&local, "%Y-%m-%d %H:%M:%S");
}

}  // namespace qel::control
