/*
 * Checks the conversions between enumeration values and their names at three levels: typed calls
 * such as ToString and FromString, the name tables themselves, and calls that take a field's name
 * and choose the enumeration from it. Cases are held in local arrays and compared with EXPECT_EQ
 * in a loop, so one wrong row does not hide the next. Where a conversion must refuse its input,
 * RefusalOf turns the exception into its message and the whole text is compared. The number tests
 * depend on the global locale, which GroupingLocale replaces for one test and then puts back.
 */
#include "qel_common/types/enum_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace qel::types {
namespace {

// Works on its own copy, so the caller's name stays as it was. The cast to unsigned char is needed
// because std::tolower is undefined for negative arguments other than EOF, and char may be signed.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs `convert` and returns the message of the std::runtime_error it throws.
std::string RefusalOf(const std::function<void()>& convert) {
    // An exception that does not derive from std::runtime_error, such as std::out_of_range, is not
    // caught here and passes on to the calling test.
    try {
        convert();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // ADD_FAILURE records the failure without leaving the function. The empty string returned next
    // then differs from the expected message too, so the caller's comparison also shows which case
    // it was.
    ADD_FAILURE() << "no std::runtime_error thrown";
    return {};
}

// Puts a locale with digit grouping ("1,000") in place of the global one for one test.
class GroupingLocale {
public:
    // std::locale::global returns the locale it replaces, so saving and installing are one step.
    // The new locale takes over the Grouping facet and deletes it with the last locale that uses
    // it, so there is no matching delete here.
    GroupingLocale() : m_saved(std::locale::global(std::locale(std::locale::classic(), new Grouping))) {}
    // Runs on every way out of the scope, so a failed assertion or an exception does not leave
    // digit grouping switched on for later tests in the same process.
    ~GroupingLocale() { std::locale::global(m_saved); }

private:
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return ','; }
        // The character with the value 3, not the digit '3': numpunct reads each character as a
        // group size. The last size repeats, which is why 10,000,000 is grouped correctly with a
        // single entry.
        std::string do_grouping() const override { return "\3"; }
    };
    std::locale m_saved;
};

// A value without a name gives an empty string and not an exception; the casts produce such
// values, up to 0xFFFFFFFF. The overload is chosen by the enumeration's type, so equal numbers can
// give different names. Action::Cure and Action::Disinfect share the value 0, so both print the
// one name "Disinfect".
TEST(EnumNamesTest, ToStringGivesTheCanonicalNameOrNothing) {
    const struct {
        std::string actual;
        std::string expected;
    } cases[] = {
        {ToString(Action::Disinfect), "Disinfect"},
        {ToString(Action::Cure), "Disinfect"},
        {ToString(Action::Allow), "Allow"},
        {ToString(PacketAction::Allow), "Allow"},
        {ToString(DeviceRuleAccess::Allow), "Allow"},
        {ToString(static_cast<DeviceRuleAccess::Type>(0)), "Block"},
        {ToString(static_cast<DeviceClass::Type>(8)), ""},
        {ToString(static_cast<DeviceClass::Type>(12)), ""},
        {ToString(static_cast<DeviceClass::Type>(21)), "SoundAdapter"},
        {ToString(static_cast<DeviceClass::Type>(22)), ""},
        {ToString(static_cast<DeviceClass::Type>(0xFFFFFFFF)), ""},
        {ToString(static_cast<NetworkAdapterAccess::Type>(1)), ""},
        {ToString(static_cast<MdrStatusChangeReason::Type>(2)), ""},
        {ToString(MdrStatusChangeReason::InvalidCertificate), "InvalidCertificate"},
        {ToString(static_cast<ScanPriority::Type>(0)), ""},
        {ToString(static_cast<UserRole::Type>(0)), ""},
        {ToString(UserRole::Auditor), "Auditor"},
        {ToString(TaskState::Unknown), "Unknown"},
        {ToString(RotatePeriod::Never), "Never"},
        {ToString(EventName::IntegrityCheckFailed), "IntegrityCheckFailed"},
        {ToString(EventName::_unused7), "_unused7"},
        {ToString(static_cast<EventName::Type>(50)), ""},
        {ToString(EventName::DriveUnblocked), "DriveUnblocked"},
        {ToString(static_cast<EventName::Type>(161)), ""},
        {ToString(AdditionalName::ObjectName), "ObjectName"},
        {ToString(static_cast<AdditionalName::Type>(40)), ""},
        {ToString(AdditionalName::ServerAddress), "ServerAddress"},
        {ToString(true), "Yes"},
        {ToString(false), "No"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

// The template argument decides what a word means: "allow" is 0 for PacketAction but 1 for
// DeviceRuleAccess, and "Block" is 0 for InterceptorProtectionMode but 1 for BusAccess. A lookup
// across enumerations would get some of these wrong.
TEST(EnumNamesTest, FromStringIgnoresLetterCaseWithinItsOwnEnumeration) {
    EXPECT_EQ(FromString<DangerLevel::Type>("High"), DangerLevel::High);
    EXPECT_EQ(FromString<DangerLevel::Type>("hIGh"), DangerLevel::High);
    // "cure" is accepted as a second name of the same value. The way back is not symmetric, since
    // ToString gives "Disinfect" for it.
    EXPECT_EQ(FromString<Action::Type>("cure"), Action::Disinfect);
    EXPECT_EQ(FromString<Action::Type>("DISINFECT"), Action::Disinfect);
    EXPECT_EQ(FromString<PacketAction::Type>("allow"), 0u);
    EXPECT_EQ(FromString<DeviceRuleAccess::Type>("allow"), 1u);
    EXPECT_EQ(FromString<InterceptorProtectionMode::Type>("Block"), 0u);
    EXPECT_EQ(FromString<BusAccess::Type>("Block"), 1u);
    EXPECT_EQ(FromString<EventName::Type>("_UNUSED129"), EventName::_unused129);
    EXPECT_EQ(FromString<AdditionalName::Type>("objectname"), AdditionalName::ObjectName);
    EXPECT_EQ(FromString<ObjectName::Type>("url"), ObjectName::URL);
    EXPECT_TRUE(FromString<bool>("yEs"));
    EXPECT_FALSE(FromString<bool>("NO"));
}

// Wraps FromString<T> so that conversions to different types fit in one array of cases. The lambda
// holds a copy of the text because it runs later, when the temporary string passed as the argument
// may be gone. The converted value is dropped, as these cases are about the exception.
template <typename T>
std::function<void()> Converting(const std::string& text) {
    return [text] { FromString<T>(text); };
}

// The message quotes the type with its "::Type" suffix but without the namespace, followed by the
// refused text. For bool it reads "There is no such 'bool' value: NoSuchName". The prefixes are
// written out so that a wrong type name in any of these tables shows up.
TEST(EnumNamesTest, FromStringRefusesUnknownNamesWithTheTypeInTheMessage) {
    const std::string name = "NoSuchName";
    const struct {
        std::function<void()> convert;
        std::string prefix;
    } cases[] = {
        {Converting<AdditionalName::Type>(name), "There is no such 'AdditionalName::Type' value: "},
        {Converting<AppControlMode::Type>(name), "There is no such 'AppControlMode::Type' value: "},
        {Converting<AppControlRulesAction::Type>(name),
         "There is no such 'AppControlRulesAction::Type' value: "},
        {Converting<AppControlRuleStatus::Type>(name),
         "There is no such 'AppControlRuleStatus::Type' value: "},
        {Converting<ApplicationStopReason::Type>(name),
         "There is no such 'ApplicationStopReason::Type' value: "},
        {Converting<bool>(name), "There is no such 'bool' value: "},
        {Converting<CertificateStatus::Type>(name), "There is no such 'CertificateStatus::Type' value: "},
        {Converting<ContainerScanAction::Type>(name), "There is no such 'ContainerScanAction::Type' value: "},
        {Converting<DangerLevel::Type>(name), "There is no such 'DangerLevel::Type' value: "},
        {Converting<DetectCertainty::Type>(name), "There is no such 'DetectCertainty::Type' value: "},
        {Converting<DetectSource::Type>(name), "There is no such 'DetectSource::Type' value: "},
        {Converting<DetectType::Type>(name), "There is no such 'DetectType::Type' value: "},
        {Converting<DeviceClass::Type>(name), "There is no such 'DeviceClass::Type' value: "},
        {Converting<EncryptedConnectionsScanErrorAction::Type>(name),
         "There is no such 'EncryptedConnectionsScanErrorAction::Type' value: "},
        {Converting<EventName::Type>(name), "There is no such 'EventName::Type' value: "},
        {Converting<FileModificationType::Type>(name),
         "There is no such 'FileModificationType::Type' value: "},
        {Converting<FileObjectType::Type>(name), "There is no such 'FileObjectType::Type' value: "},
        {Converting<FilesystemType::Type>(name), "There is no such 'FilesystemType::Type' value: "},
        {Converting<FimErrorReason::Type>(name), "There is no such 'FimErrorReason::Type' value: "},
        {Converting<ImageAction::Type>(name), "There is no such 'ImageAction::Type' value: "},
        {Converting<Initiator::Type>(name), "There is no such 'Initiator::Type' value: "},
        {Converting<InterceptorProtectionMode::Type>(name),
         "There is no such 'InterceptorProtectionMode::Type' value: "},
        {Converting<InternetProtocol::Type>(name), "There is no such 'InternetProtocol::Type' value: "},
        {Converting<IxaState::Type>(name), "There is no such 'IxaState::Type' value: "},
        {Converting<IxaUsage::Type>(name), "There is no such 'IxaUsage::Type' value: "},
        {Converting<MdrStatus::Type>(name), "There is no such 'MdrStatus::Type' value: "},
        {Converting<MdrStatusChangeReason::Type>(name),
         "There is no such 'MdrStatusChangeReason::Type' value: "},
        {Converting<MonitorNetworkPorts::Type>(name), "There is no such 'MonitorNetworkPorts::Type' value: "},
        {Converting<ObjectName::Type>(name), "There is no such 'ObjectName::Type' value: "},
        {Converting<TaskNotStartedReason::Type>(name),
         "There is no such 'TaskNotStartedReason::Type' value: "},
        {Converting<TaskState::Type>(name), "There is no such 'TaskState::Type' value: "},
        {Converting<TraceLevel::Type>(name), "There is no such 'TraceLevel::Type' value: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusalOf(c.convert), c.prefix + name);
}

// The text is neither trimmed nor read as a number nor matched by its beginning. The refused text
// is repeated unchanged: " High" leaves two spaces after the colon, one from the message and one
// from the input, and an empty text leaves the message ending in a space.
TEST(EnumNamesTest, FromStringTakesTheTextAsItIs) {
    const struct {
        std::function<void()> convert;
        std::string message;
    } cases[] = {
        {Converting<DangerLevel::Type>(" High"), "There is no such 'DangerLevel::Type' value:  High"},
        {Converting<DangerLevel::Type>("High "), "There is no such 'DangerLevel::Type' value: High "},
        {Converting<DangerLevel::Type>(""), "There is no such 'DangerLevel::Type' value: "},
        {Converting<DangerLevel::Type>("1"), "There is no such 'DangerLevel::Type' value: 1"},
        {Converting<bool>("true"), "There is no such 'bool' value: true"},
        {Converting<DeviceClass::Type>("Printe"), "There is no such 'DeviceClass::Type' value: Printe"},
        {Converting<EventName::Type>("FileName"), "There is no such 'EventName::Type' value: FileName"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RefusalOf(c.convert), c.message);
}

// Walks all the tables that GetEnumNameTables lists, so a table added there is covered without a
// change here. Besides the round trip it checks that entries are ordered by value, which keeps
// entries of equal value next to each other for the last check.
TEST(EnumNamesTest, EveryNameLeadsBackToItsValueInAnyLetterCase) {
    for (const EnumNameTable& table : GetEnumNameTables().All()) {
        // Starts at the smallest std::uint32_t, so the first entry passes the order check whatever
        // its value is.
        std::uint32_t previous = 0;
        // The entry must be bound by reference, because its address is used below to reach the
        // entry before it.
        for (const auto& entry : table.Entries()) {
            SCOPED_TRACE(std::string(table.TypeName()) + " " + entry.name);
            const auto* found = table.Find(Lower(entry.name));
            // An ASSERT because the next lines dereference the pointer. It leaves the whole test,
            // so the entries and tables after a missing name are not checked in that run.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->value, entry.value);
            EXPECT_EQ(found->name, entry.name);
            EXPECT_EQ(table.ValueOf(entry.name), entry.value);
            // Equal neighbours are allowed, since two names may stand for one value.
            EXPECT_LE(previous, entry.value);
            previous = entry.value;
            // A value listed twice keeps the name listed first.
            if (&entry == table.Entries().data() || entry.value != (&entry - 1)->value) {
                // Reached for the first entry of a run of equal values. The address comparison
                // comes first in the condition, so that the very first entry does not read the one
                // before it.
                EXPECT_EQ(table.NameOf(entry.value), entry.name);
            }
        }
    }
}

// Names are compared without case and the earlier one wins, even if the later one has another
// value. Of the five rows, "ALPHA" (1) and "beta" (2) are dropped, which leaves 0, 2 and 3.
TEST(EnumNamesTest, TablesKeepOnlyTheFirstOfNamesEqualWithoutCase) {
    const EnumValueName list[] = {{0, "Alpha"}, {1, "ALPHA"}, {2, "Beta"}, {2, "beta"}, {3, "Gamma"}};
    const EnumNameTable table("Test::Type", list);

    // Copied into pairs so that one comparison covers number, order, values and spelling together.
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    for (const auto& entry : table.Entries())
        entries.emplace_back(entry.value, entry.name);
    const std::vector<std::pair<std::uint32_t, std::string>> expected = {
        {0, "Alpha"}, {2, "Beta"}, {3, "Gamma"}};
    EXPECT_EQ(entries, expected);
    // The value 1 had "ALPHA" as its sole name, so dropping that row leaves the value without one.
    EXPECT_EQ(table.NameOf(1), "");
    // Gives 0 from the kept "Alpha", not the 1 of the dropped row.
    EXPECT_EQ(table.ValueOf("alpha"), 0u);
    EXPECT_EQ(table.ValueOf("BETA"), 2u);
    EXPECT_EQ(RefusalOf([&] { table.ValueOf("Delta"); }), "There is no such 'Test::Type' value: Delta");
}

// Equal texts must be "not less" in both directions, as a strict ordering requires, so several
// pairs are tried both ways round. Upper-casing matters for characters between the two alphabets:
// 'b' becomes 0x42, below '_' at 0x5F, while lower-casing would leave it at 0x62, above. As a
// signed character 0xE9 is -23 and so comes before 'a'.
TEST(EnumNamesTest, CaseInsensitiveLessOrdersByUpperCasedSignedCharacters) {
    const struct {
        std::string a;
        std::string b;
        bool less;
    } cases[] = {
        {"abc", "ABD", true}, {"ABD", "abc", false}, {"abc", "ABC", false}, {"ABC", "abc", false},
        {"ab", "abc", true},  {"abc", "ab", false},  {"", "a", true},       {"", "", false},
        {"a_", "ab", false},  // '_' (0x5F) lies between 'B' and 'b': upper-cased 'b' orders first
        {"aB", "a_", true},   {"\xE9", "a", true},  // a byte above 0x7F is negative as a signed character
        {"a", "\xE9", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaseInsensitiveLess{}(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The counts are fixed here, so adding or removing a field in either table means changing the
// number as well.
TEST(EnumNamesTest, FieldTablesHoldTheListedFields) {
    EXPECT_EQ(EnumFieldMap.Entries().size(), 155u);
    EXPECT_EQ(NumericFieldNames.Names().size(), 18u);

    // A field's name need not resemble its enumeration: "PrevTaskState" leads to TaskState and
    // "SecondAction" to Action. Unlike value names, field names must match in letter case and in
    // full, so "useixa" and "ScanPriorit" find nothing.
    const struct {
        std::string field;
        std::optional<EnumId> enumeration;
    } cases[] = {
        {"UseScanArea", EnumId::Bool},
        {"nodisplay_PmxCASTask", EnumId::Bool},
        {"EnableTelemetry", EnumId::Bool},
        {"SecondAction", EnumId::Action},
        {"Access", EnumId::DeviceRuleAccess},
        {"Printer", EnumId::DeviceClassAccess},
        {"HardDrive", EnumId::DriveAccess},
        {"EventType", EnumId::EventName},
        {"UpgradeState", EnumId::InstallState},
        {"UseIXA", EnumId::IxaUsage},
        {"ObjectType", EnumId::StorageObjectType},
        {"PrevTaskState", EnumId::TaskState},
        {"SourceType", EnumId::UpdateSourceType},
        {"useixa", std::nullopt},
        {"TimeLimit", std::nullopt},
        {"ScanPriorit", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnumFieldMap.Find(c.field), c.enumeration) << c.field;

    EXPECT_TRUE(NumericFieldNames.Contains("BlockFilesGreaterMaxFileNamePath"));
    EXPECT_TRUE(NumericFieldNames.Contains("RequestTimeout"));
    EXPECT_TRUE(NumericFieldNames.Contains("Port"));
    // Letter case counts in this table too, and the tests of EnumValueFromString rely on it:
    // "Port" refuses "-1" while "port" lets it through.
    EXPECT_FALSE(NumericFieldNames.Contains("port"));
    EXPECT_FALSE(NumericFieldNames.Contains("UseIXA"));
}

// There are three outcomes. A listed field with a named value gives the name, a listed field with
// an unnamed value gives an empty string, and a field outside the map gives the number in decimal.
// So "UseIXA" with 7 is empty, while the unlisted spelling "useixa" with 1 is "1". The largest
// value, 4294967295, must print as unsigned.
TEST(EnumNamesTest, EnumValueToStringNamesValuesOfEnumerationFieldsOnly) {
    const struct {
        std::string field;
        std::uint32_t value;
        std::string expected;
    } cases[] = {
        {"UseIXA", 1, "Extended"},
        {"UseIXA", 7, ""},
        {"useixa", 1, "1"},
        {"TimeLimit", 30, "30"},
        {"Enabled", 1, "Yes"},
        {"Enabled", 2, ""},
        {"FirstAction", 0, "Disinfect"},
        {"EventType", 160, "DriveUnblocked"},
        {"NetworkAdapter", 1, ""},
        {"Unlisted", 4294967295u, "4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnumValueToString(c.field, c.value), c.expected) << c.field;
}

// Text that reads as a 32-bit unsigned number is treated as that number; anything else comes back
// unchanged. So "007" becomes "7", but 4294967296, one too large, stays as text. A minus sign
// wraps modulo 2^32: -4294967295 gives 4294967296 - 4294967295 = 1. For "TaskState", "9" is a
// number without a name and gives an empty string, while "Started" is no number and is kept.
TEST(EnumNamesTest, EnumValueTextToStringReadsNumbersByLexicalCastRules) {
    const struct {
        std::string field;
        std::string text;
        std::string expected;
    } cases[] = {
        {"TaskState", "1", "Started"},
        {"TaskState", "+1", "Started"},
        {"TaskState", "9", ""},
        {"TaskState", "Started", "Started"},
        {"Other", "007", "7"},
        {"Other", "-1", "4294967295"},
        {"Other", "-0", "0"},
        {"Other", "-4294967295", "1"},
        {"Other", "+5", "5"},
        {"Other", "4294967295", "4294967295"},
        {"Other", "4294967296", "4294967296"},
        {"Other", " 1", " 1"},
        {"Other", "1 ", "1 "},
        {"Other", "", ""},
        {"Other", "+", "+"},
        {"Other", "-", "-"},
        {"Other", "+-1", "+-1"},
        {"Other", "0x10", "0x10"},
        {"Other", "1,000", "1,000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnumValueTextToString(c.field, c.text), c.expected) << c.text;
}

TEST(EnumNamesTest, EnumValueTextToStringAcceptsTheDigitGroupingOfTheGlobalLocale) {
    // Needs a name to live until the end of the test; a temporary would put the old locale back
    // before the first conversion.
    const GroupingLocale grouping;
    EXPECT_EQ(EnumValueTextToString("Other", "1,000"), "1000");
    EXPECT_EQ(EnumValueTextToString("Other", "10,000,000"), "10000000");
    // The last group has two digits where the locale asks for three, so this is not a number and
    // the text is kept.
    EXPECT_EQ(EnumValueTextToString("Other", "1,00"), "1,00");
}

// The result depends on the kind of field. A name in an enumeration field becomes its number in
// decimal, so "Allow" is "1" for "Access" but "0" for "DefaultIncomingAction". Text for a numeric
// field is checked but not rewritten, so "+80" and "0080" stay as typed. Other fields take any
// text, even an empty one.
TEST(EnumNamesTest, EnumValueFromStringGivesTheStorableText) {
    const struct {
        std::string field;
        std::string text;
        std::string expected;
    } cases[] = {
        {"Action", "Cure", "0"},
        {"Action", "Disinfect", "0"},
        {"DangerLevel", "Critical", "0"},
        {"DangerLevel", "cRITICAL", "0"},
        {"Enabled", "Yes", "1"},
        {"Enabled", "no", "0"},
        {"Access", "Allow", "1"},
        {"DefaultIncomingAction", "Allow", "0"},
        {"EventType", "taskcreated", "4"},
        {"Port", "80", "80"},
        {"Port", "+80", "+80"},
        {"Port", "0080", "0080"},
        {"Port", "4294967295", "4294967295"},
        {"port", "-1", "-1"},
        {"Free", "-1", "-1"},
        {"Free", " any text ", " any text "},
        {"Free", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EnumValueFromString(c.field, c.text), c.expected) << c.field;
}

// An enumeration field takes names alone: "0" is refused for "DangerLevel" although "Critical" is
// stored as 0. A numeric field refuses any minus sign, even in "-0", which EnumValueTextToString
// would read as 0.
TEST(EnumNamesTest, EnumValueFromStringRefusesValuesThatDoNotFitTheField) {
    const struct {
        std::string field;
        std::string text;
    } cases[] = {
        {"DangerLevel", "0"},  {"DangerLevel", " Critical"},
        {"DangerLevel", ""},   {"Enabled", "true"},
        {"UseIXA", "Extende"}, {"Port", "-0"},
        {"Port", "-1"},        {"Port", "4294967296"},
        {"Port", ""},          {"Port", " 80"},
        {"Port", "80x"},       {"Port", "+"},
    };
    for (const auto& c : cases) {
        // The message names the field and not the enumeration, unlike the one from FromString.
        // Capturing by reference is enough here because RefusalOf runs the lambda before it
        // returns.
        EXPECT_EQ(RefusalOf([&] { EnumValueFromString(c.field, c.text); }),
                  "Invalid value provided: " + c.text + " for type " + c.field);
    }
}

}  // namespace
}  // namespace qel::types
