/*
 * Runs the maintenance functions against fakes handed out by a locator and checks their results,
 * their effects on the fakes and the exact ends of their error traces. Each fixture offers the
 * interfaces its function asks for, and a test takes one away by building a second locator without
 * it. The fakes answer with a settable result code and record what reached them, so one object
 * serves both the good and the failing path. Date reading and file comparison work on real files
 * in a temporary directory instead. Trace lines pile up in a fixture's tracer, which is why later
 * checks expect growing counts or look at the last line.
 */
#include "product_bl/tools/maintenance_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ozu/trace/recording_tracer.h"
#include "ozu/util/rtl_impl/anyptr_helpers.h"
#include "ozu/variant/variant.h"
#include "qel_common/events/event.h"
#include "qel_common/events/event_interfaces.h"
#include "qel_common/loader/startup_data.h"
#include "qel_common/platform_services/object_scanner_settings.h"
#include "qel_common/types/result_codes.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace qel::tools {
namespace {

namespace fs = std::filesystem;
using antimalware::object_scanner::ObjectScannerSettings;
using licensing::agreements::AcceptanceFact;
using types::AdditionalName;
using vorn_test::FakeLocator;
using vorn_test::StackObject;

// The failed-check line of a result, from its expression on: the file and line in front differ.
std::string FailedCheck(const std::string& expression, const std::string& result,
                        const std::string& message) {
    // The message follows the result with no separator. With an empty message the line ends at the
    // result text.
    return "(" + expression + "),(OZU_SUCCEEDED(_result)) failed: result = " + result + message;
}

// The size test comes first because the unsigned subtraction would wrap when the end is longer
// than the text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FakeKernelInterceptor final : public StackObject<IKernelInterceptor> {
public:
    result_t SetMaxPathSize(uint32_t size) override {
        // A refused size is not kept, so maxPathSize holds the last accepted one.
        if (OZU_SUCCEEDED(result)) {
            maxPathSize = size;
        }
        return result;
    }
    uint32_t maxPathSize = 0;
    result_t result = ozu::sOk;
};

// Keeps the object scanner's settings with a revision; writes answer from a script first.
class FakeServiceManager final : public StackObject<IServiceManager> {
public:
    result_t ReadServiceSettings(uint32_t classId, ozu::any_struct_t* settings, uint32_t* revision) override {
        // Failing reads count too; they leave both the settings and the revision untouched.
        ++reads;
        EXPECT_EQ(classId, antimalware::object_scanner::eCLSID);
        if (OZU_FAILED(readResult)) {
            return readResult;
        }
        *ozu::anydescrptr_cast<ObjectScannerSettings>(*settings) = stored;
        *revision = m_revision;
        return ozu::sOk;
    }
    result_t WriteServiceSettings(uint32_t, uint32_t flags, ozu::any_struct_t* settings,
                                  uint32_t revision) override {
        // The checks go from the strongest override to the normal path: endless conflicts, then
        // the next scripted answer, then a real store that raises the revision.
        ++writes;
        EXPECT_EQ(flags, 1u);
        // Catches a caller that repeats a write with an old revision: after one scripted conflict
        // the revision is 8, and only a new read delivers it.
        EXPECT_EQ(revision, m_revision);
        if (endlessConflicts) {
            return qel::eServiceSettingsChanged;
        }
        // A scripted success is used up and falls through to the store below. A failure returns
        // before anything is stored.
        if (!answers.empty()) {
            const result_t answer = answers.front();
            answers.pop_front();
            if (answer == qel::eServiceSettingsChanged) {
                ++m_revision;  // another writer came first
            }
            if (answer != ozu::sOk) {
                return answer;
            }
        }
        stored = *ozu::anydescrptr_cast<ObjectScannerSettings>(*settings);
        ++m_revision;
        return ozu::sOk;
    }
    result_t FlushSettings() override {
        ++flushes;
        return flushResult;
    }

    ObjectScannerSettings stored;
    // Used from the front, one per write; once empty, writes succeed.
    std::deque<result_t> answers;
    bool endlessConflicts = false;
    result_t readResult = ozu::sOk;
    result_t flushResult = ozu::sOk;
    int reads = 0, writes = 0, flushes = 0;

private:
    // Since this is not zero, a caller that passed a zeroed revision instead of the one it read
    // would fail the comparison in the write.
    uint32_t m_revision = 7;
};

class MaintenanceToolsTest : public ::testing::Test {
protected:
    // Derived fixtures add their own fakes in their constructors, which run after this one.
    MaintenanceToolsTest() { m_locator.Offer<ozu::ITracer>(&m_tracer); }

    FakeLocator m_locator;
    ozu::RecordingTracer m_tracer;
};

using MaxPathSizeTest = MaintenanceToolsTest;

TEST_F(MaxPathSizeTest, ReachesTheKernelInterceptorOrSaysWhyNot) {
    FakeKernelInterceptor interceptor;
    m_locator.Offer<IKernelInterceptor>(&interceptor);
    EXPECT_EQ(ChangeMaxPathSizeSetting(&m_locator, 8192), ozu::sOk);
    EXPECT_EQ(interceptor.maxPathSize, 8192u);
    // The debug trace must hold exactly one line, the signature of the function called.
    EXPECT_EQ(m_tracer.Texts(ozu::eTraceDebug),
              std::vector<std::string>{
                  "result_t qel::tools::ChangeMaxPathSizeSetting(ozu::IServiceLocator*, uint32_t)"});
    EXPECT_TRUE(m_tracer.Texts(ozu::eTraceError).empty());

    interceptor.result = ozu::eAccessDenied;
    EXPECT_EQ(ChangeMaxPathSizeSetting(&m_locator, 4096), ozu::eAccessDenied);
    // Still the size from the first call, as the interceptor refused 4096.
    EXPECT_EQ(interceptor.maxPathSize, 8192u);
    auto errors = m_tracer.Texts(ozu::eTraceError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(EndsWith(errors[0], FailedCheck("kernelInterceptor->SetMaxPathSize(maxPathSize)",
                                                "0x80000045 (Access denied)", "Cannot set max path size")))
        << errors[0];

    // This locator has the tracer but no interceptor. It shares the tracer with the fixture, so
    // the new error is the second line.
    FakeLocator bare;
    bare.Offer<ozu::ITracer>(&m_tracer);
    EXPECT_EQ(ChangeMaxPathSizeSetting(&bare, 4096), ozu::eNoInterface);
    errors = m_tracer.Texts(ozu::eTraceError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(EndsWith(errors[1], FailedCheck("ozu::GetInterface(sl, kernelInterceptor.Ref())",
                                                "0x80000001 (Interface not supported)",
                                                "Cannot get IKernelInterceptor interface")))
        << errors[1];
}

class OtherDetectionTest : public MaintenanceToolsTest {
protected:
    OtherDetectionTest() { m_locator.Offer<IServiceManager>(&m_manager); }

    FakeServiceManager m_manager;
};

TEST_F(OtherDetectionTest, LeavesExactlyTheThreeOtherTypesOrNoneAndTheRestAsRead) {
    // The starting lists are empty, free of the three types, exactly the three, and a mix in
    // another order. The list is replaced, not merged: {9, 4, 0, 6} ends as {4, 5, 6} or empty,
    // without the 9 and the 0.
    const std::vector<uint32_t> before[] = {{}, {1, 2}, {4, 5, 6}, {9, 4, 0, 6}};
    for (const auto& list : before) {
        for (const bool enable : {false, true}) {
            m_manager.stored.skippedDetectTypes = ozu::types::vector_t<uint32_t>(list.begin(), list.end());
            m_manager.stored.maxObjectSize = 123456789;
            EXPECT_EQ(ChangeOtherDetectionSettings(&m_locator, enable), ozu::sOk);
            const std::vector<uint32_t> after(m_manager.stored.skippedDetectTypes.begin(),
                                              m_manager.stored.skippedDetectTypes.end());
            // The stored list names what is skipped, so enabling the detection empties it and
            // disabling fills it.
            const std::vector<uint32_t> expected =
                enable ? std::vector<uint32_t>() : std::vector<uint32_t>{4, 5, 6};
            EXPECT_EQ(after, expected) << "enable " << enable << ", " << list.size() << " before";
            EXPECT_EQ(m_manager.stored.maxObjectSize, 123456789u);
        }
    }
    // Four lists times two flags. Changes that leave the list as it was, such as disabling with
    // {4, 5, 6} already there, are flushed as well.
    EXPECT_EQ(m_manager.flushes, 8);
}

TEST_F(OtherDetectionTest, AnOvertakenWriteIsRepeatedFromTheReadUpToTheBound) {
    // Two conflicts cost two full rounds and the third write goes through, hence three reads and
    // three writes. The flush comes only after the write that succeeded.
    m_manager.answers = {qel::eServiceSettingsChanged, qel::eServiceSettingsChanged};
    EXPECT_EQ(ChangeOtherDetectionSettings(&m_locator, false), ozu::sOk);
    EXPECT_EQ(m_manager.reads, 3);
    EXPECT_EQ(m_manager.writes, 3);
    EXPECT_EQ(m_manager.flushes, 1);

    // Assigning a fresh fake resets the counters, the script and the revision while the address
    // offered to the locator stays the same.
    m_manager = FakeServiceManager();
    m_manager.endlessConflicts = true;
    EXPECT_EQ(ChangeOtherDetectionSettings(&m_locator, false), qel::eServiceSettingsChanged);
    EXPECT_EQ(m_manager.reads, kServiceSettingsRounds);
    EXPECT_EQ(m_manager.writes, kServiceSettingsRounds);
    EXPECT_EQ(m_manager.flushes, 0);
    const auto errors = m_tracer.Texts(ozu::eTraceError);
    // The update loop traces that it gave up, then its caller traces the failed call. The space
    // after the opening bracket belongs to the traced expression and must match.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(EndsWith(errors[0], "were changed by another writer in each of 16 rounds")) << errors[0];
    EXPECT_TRUE(EndsWith(errors[1], FailedCheck("tools::UpdateServiceSettingsSync( sl, "
                                                "antimalware::object_scanner::eCLSID, modifier)",
                                                "0xa6430004 (Unknown result code)", "")))
        << errors[1];
}

TEST_F(OtherDetectionTest, AFailedStepEndsTheUpdate) {
    // The last two numbers are the writes and flushes expected: a failed read allows neither, and
    // a failed write allows no flush.
    const struct {
        const char* name;
        result_t readResult;
        result_t writeResult;
        result_t flushResult;
        int writes, flushes;
    } cases[] = {
        {"read", ozu::eMediaError, ozu::sOk, ozu::sOk, 0, 0},
        {"write", ozu::sOk, ozu::eAccessDenied, ozu::sOk, 1, 0},
        {"flush", ozu::sOk, ozu::sOk, ozu::eOutOfSpace, 1, 1},
    };
    for (const auto& c : cases) {
        m_manager = FakeServiceManager();
        m_manager.readResult = c.readResult;
        // In the read case this answer is never used, because no write takes place.
        m_manager.answers = {c.writeResult};
        m_manager.flushResult = c.flushResult;
        // The first step to fail, in the order read, write, flush, gives the code of the whole
        // update.
        const result_t expected = OZU_FAILED(c.readResult)    ? c.readResult
                                  : OZU_FAILED(c.writeResult) ? c.writeResult
                                                              : c.flushResult;
        EXPECT_EQ(ChangeOtherDetectionSettings(&m_locator, false), expected) << c.name;
        // A write refused for another reason than a conflict is not repeated.
        EXPECT_EQ(m_manager.reads, 1) << c.name;
        EXPECT_EQ(m_manager.writes, c.writes) << c.name;
        EXPECT_EQ(m_manager.flushes, c.flushes) << c.name;
    }

    // There is no tracer here either; the missing service manager must still come back as a code.
    FakeLocator bare;
    EXPECT_EQ(ChangeOtherDetectionSettings(&bare, true), ozu::eNoInterface);
}

class FakePublisher final : public StackObject<INonRemoteEventPublisher> {
public:
    result_t Publish(Event&& event) override {
        // The event is kept before the result is given, so a refused event shows up in the list as
        // well.
        events.push_back(std::move(event));
        return result;
    }
    std::vector<Event> events;
    result_t result = ozu::sOk;
};

class FakeAgreements final : public StackObject<licensing::agreements::IAgreementsManager> {
public:
    result_t GetAllAcceptanceFacts(ozu::types::vector_t<AcceptanceFact>& out) override {
        // Facts are appended to the caller's vector, whatever result follows.
        for (const auto& fact : facts) {
            out.push_back(fact);
        }
        return result;
    }
    std::vector<AcceptanceFact> facts;
    result_t result = ozu::sOk;
};

using Fields = std::vector<std::pair<AdditionalName::Type, std::string>>;

// Turning the values into text lets one comparison cover names, values and order. It hides the
// variant's type, which the event test checks separately.
Fields FieldsOf(const Event& event) {
    Fields fields;
    for (const auto& field : event.additionalFields) {
        fields.emplace_back(field.name, ozu::types::VariantToString(field.data));
    }
    return fields;
}

class IxaEventTest : public MaintenanceToolsTest {
protected:
    IxaEventTest() {
        m_locator.Offer<INonRemoteEventPublisher>(&m_publisher);
        m_locator.Offer<licensing::agreements::IAgreementsManager>(&m_agreements);
    }

    // Without an argument the event carries no user.
    result_t Publish(const ozu::optional_t<UserInfo>& user = {}) {
        return PublishIxaStateChangedEvent(&m_locator, &m_tracer, types::Initiator::User,
                                           types::IxaState::Basic, user);
    }

    FakePublisher m_publisher;
    FakeAgreements m_agreements;
};

TEST_F(IxaEventTest, TheStateThenEachStatementFactInTheOrderOfTheFacts) {
    const std::string id = kIxaStatementId;
    // A fact becomes two fields, the statement id and then the acceptance, and the published
    // number is turned round: a fact value of 1 gives "0", while 0 and 2 give "1". The statistics
    // and requests facts use different field names but the same id.
    const struct {
        const char* name;
        std::vector<AcceptanceFact> facts;
        Fields fields;
    } cases[] = {
        {"statistics accepted, requests not",
         {{ozu::types::string8_t("IXAStatistics"), 1}, {ozu::types::string8_t("IXARequests"), 0}},
         {{AdditionalName::IxaState, "2"},
          {AdditionalName::IxaStatisticsId, id},
          {AdditionalName::IxaStatisticsAcceptance, "0"},
          {AdditionalName::IxaStatementId, id},
          {AdditionalName::IxaAcceptance, "1"}}},
        {"no facts", {}, {{AdditionalName::IxaState, "2"}}},
        {"others, near misses and a repeat",
         {{ozu::types::string8_t("KSN"), 1},
          {ozu::types::string8_t("IXARequests "), 1},
          {ozu::types::string8_t("ixarequests"), 1},
          {ozu::types::string8_t("IXARequests"), 2},
          {ozu::types::string8_t("IXARequests"), 1}},
         {{AdditionalName::IxaState, "2"},
          {AdditionalName::IxaStatementId, id},
          {AdditionalName::IxaAcceptance, "1"},
          {AdditionalName::IxaStatementId, id},
          {AdditionalName::IxaAcceptance, "0"}}},
    };
    for (const auto& c : cases) {
        // Makes the event at index 0 the one from this case.
        m_publisher.events.clear();
        m_agreements.facts = c.facts;
        ASSERT_EQ(Publish(), ozu::sOk) << c.name;
        ASSERT_EQ(m_publisher.events.size(), 1u) << c.name;
        const Event& event = m_publisher.events[0];
        EXPECT_EQ(event.type, types::EventName::IxaStateChanged);
        EXPECT_EQ(event.dangerLevel, types::DangerLevel::Informational);
        EXPECT_EQ(event.initiator, types::Initiator::User);
        EXPECT_EQ(event.id, 0);
        EXPECT_FALSE(event.user.has_value());
        EXPECT_TRUE(event.runtimeFields.empty());
        // The date is in seconds since 1970; five seconds are allowed between publishing and this
        // check.
        EXPECT_NEAR(static_cast<double>(event.date), static_cast<double>(std::time(nullptr)), 5);
        // Fact names match exactly: the one with a trailing space and the lower case one add
        // nothing. A repeated fact adds its pair again instead of replacing the first.
        EXPECT_EQ(FieldsOf(event), c.fields) << c.name;
        for (const auto& field : event.additionalFields) {
            // Only the two id fields are strings. The state and the acceptance values must be
            // numbers, which the text comparison above could not tell from "2" or "1".
            const bool text =
                field.name == AdditionalName::IxaStatementId || field.name == AdditionalName::IxaStatisticsId;
            EXPECT_EQ(field.data.Type(),
                      text ? ozu::types::VariantType::String8 : ozu::types::VariantType::UInt32);
        }
    }

    // The facts of the last case are still set; only the user matters here.
    ASSERT_EQ(Publish(UserInfo{1000, u"alice"}), ozu::sOk);
    ASSERT_TRUE(m_publisher.events.back().user.has_value());
    EXPECT_EQ(m_publisher.events.back().user->uid, 1000u);
    EXPECT_EQ(m_publisher.events.back().user->name, u"alice");
}

TEST_F(IxaEventTest, NothingIsPublishedWithoutThePublisherOrTheFacts) {
    m_agreements.result = ozu::eFileNotFound;
    EXPECT_EQ(Publish(), ozu::eFileNotFound);
    // Neither of these two locators offers a tracer. It is passed as its own argument, so their
    // errors still reach m_tracer.
    FakeLocator withoutAgreements;
    withoutAgreements.Offer<INonRemoteEventPublisher>(&m_publisher);
    EXPECT_EQ(PublishIxaStateChangedEvent(&withoutAgreements, &m_tracer, types::Initiator::Product,
                                          types::IxaState::Off, {}),
              ozu::eNoInterface);
    FakeLocator withoutPublisher;
    withoutPublisher.Offer<licensing::agreements::IAgreementsManager>(&m_agreements);
    EXPECT_EQ(PublishIxaStateChangedEvent(&withoutPublisher, &m_tracer, types::Initiator::Product,
                                          types::IxaState::Off, {}),
              ozu::eNoInterface);
    EXPECT_TRUE(m_publisher.events.empty());
    const auto errors = m_tracer.Texts(ozu::eTraceError);
    // One line per failed call, in the order of the calls above.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(EndsWith(errors[0], "Cannot get acceptance facts"));
    EXPECT_TRUE(EndsWith(errors[1], "Cannot get licensing::agreements::IAgreementsManager interface"));
    EXPECT_TRUE(EndsWith(errors[2], "Cannot get IEventPublisher interface"));

    // A refused event is traced; the callers still hear of success.
    m_agreements.result = ozu::sOk;
    m_publisher.result = ozu::eNotReady;
    EXPECT_EQ(Publish(), ozu::sOk);
    // The earlier failures published nothing, so the single event is the refused one.
    EXPECT_EQ(m_publisher.events.size(), 1u);
    EXPECT_TRUE(EndsWith(m_tracer.Texts(ozu::eTraceError).back(), "Cannot publish the IXA state event"));
}

class DateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array, not a pointer to a literal.
        char pattern[] = "/tmp/date_file_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string m_dir;
};

TEST_F(DateFileTest, SecondsSince1970AsTicks) {
    // Can stand for a refusal because no whole second gives it: every valid result is a multiple
    // of 10,000,000.
    constexpr int64_t kRefused = -1;
    // Leading blanks, a sign and text after the number are accepted; text before it is not. The
    // upper bound is the last second whose ticks fit: 922337203685 gives 9223372036850000000, and
    // one more would pass the int64_t maximum. The lower bound, -11644473600, is the start of 1601
    // counted from 1970, and one second less is refused although its ticks would fit.
    const struct {
        const char* text;
        int64_t ticks;
    } cases[] = {
        {" 1600000000\n", 16000000000000000},
        {"1600000000abc", 16000000000000000},
        {"+42", 420000000},
        {"-11644473600", -116444736000000000},
        {"922337203685", 9223372036850000000},
        {"-11644473601", kRefused},
        {"922337203686", kRefused},
        {"99999999999999999999", kRefused},
        {"", kRefused},
        {"abc 1600000000", kRefused},
    };
    const ozu::types::string8_t path((m_dir + "/date.txt").c_str());
    for (const auto& c : cases) {
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file before it is read. Truncating removes what a longer case left behind.
        std::ofstream(m_dir + "/date.txt", std::ios::trunc) << c.text;
        if (c.ticks == kRefused) {
            EXPECT_ANY_THROW(ReadDateFile(path)) << c.text;
        } else {
            EXPECT_EQ(ReadDateFile(path), c.ticks) << c.text;
        }
    }
    // A missing file throws just like an unreadable number; ReadDateFile has no result code to
    // return.
    EXPECT_ANY_THROW(ReadDateFile(ozu::types::string8_t((m_dir + "/none.txt").c_str())));
}

class FakeStartupData final : public StackObject<IStartupDataProvider> {
public:
    // Hands out the member itself, so a test can change the package type between two calls.
    const loader::StartupData& GetStartupData() override { return data; }
    loader::StartupData data;
};

class FakeTarget final : public StackObject<ITargetFilterValueProvider> {
public:
    result_t GetTargetValue(ozu::types::string16_t& out) override {
        // The value is filled in even when the result is a failure.
        out = target;
        return result;
    }
    ozu::types::string16_t target;
    result_t result = ozu::sOk;
};

class TargetFilterTest : public MaintenanceToolsTest {
protected:
    // These defaults give the Debian environment and "en"; tests replace only what they vary.
    TargetFilterTest() {
        m_startup.data.packageType = "deb";
        m_startup.data.productLanguage = "en";
        m_locator.Offer<IStartupDataProvider>(&m_startup);
        m_locator.Offer<ITargetFilterValueProvider>(&m_target);
    }

    FakeStartupData m_startup;
    FakeTarget m_target;
};

TEST_F(TargetFilterTest, TheLanguageSegmentBecomesTheProductLanguage) {
    // The filter grows to "filter:OS=linux_deb_x86_64:target=:Lang=ru:x", then the text between
    // ":Lang=" and the next colon is replaced, so "ru" becomes "en".
    m_target.target = u":Lang=ru:x";
    ozu::types::string16_t filter(u"filter");
    ASSERT_EQ(GetTargetFilter(&m_locator, filter), ozu::sOk);
    EXPECT_EQ(filter, u"filter:OS=linux_deb_x86_64:target=:Lang=en:x");

    m_startup.data.packageType = "rpm";
    // The target's empty language segment must stay empty: the search covers the whole filter, and
    // the caller's ":Lang=de:" comes before it.
    m_target.target = u"srv:Lang=:y";
    filter = u":Lang=de:z";  // the first segment counts
    ASSERT_EQ(GetTargetFilter(&m_locator, filter), ozu::sOk);
    EXPECT_EQ(filter, u":Lang=en:z:OS=linux_rpm_x86_64:target=srv:Lang=:y");
    EXPECT_TRUE(m_tracer.Texts(ozu::eTraceError).empty());
}

TEST_F(TargetFilterTest, FailuresKeepWhatWasAppended) {
    const std::string invalid = "Invalid filter format";
    // The filter left behind shows how far each call came: the OS part is added first, then the
    // target, then the language is replaced. An unknown package type stops before the first step,
    // with an empty filter and no error trace.
    const struct {
        const char* name;
        const char* packageType;
        bool withTarget;
        const char16_t* target;
        result_t result;
        const char16_t* filter;
        std::string trace;
    } cases[] = {
        {"no ':' after the segment", "deb", true, u"x:Lang=ru", ozu::eFail,
         u":OS=linux_deb_x86_64:target=x:Lang=ru",
         "(end != string16_t::npos),(bool) failed: result = false" + invalid},
        {"no segment", "deb", true, u"x", ozu::eFail, u":OS=linux_deb_x86_64:target=x",
         "(start != string16_t::npos),(bool) failed: result = false" + invalid},
        {"no environment id", "tgz", true, u":Lang=ru:", ozu::eNotSupported, u"", ""},
        {"no target provider", "deb", false, u"", ozu::eNoInterface, u":OS=linux_deb_x86_64",
         FailedCheck("ozu::GetInterface(sl, targetProvider.Ref())", "0x80000001 (Interface not supported)",
                     "Cannot get ITargetFilterValueProvider interface")},
    };
    for (const auto& c : cases) {
        // A tracer and a locator per case keep the error count at one and let a case go without
        // the target provider.
        ozu::RecordingTracer tracer;
        FakeLocator locator;
        locator.Offer<ozu::ITracer>(&tracer);
        locator.Offer<IStartupDataProvider>(&m_startup);
        if (c.withTarget) {
            locator.Offer<ITargetFilterValueProvider>(&m_target);
        }
        m_startup.data.packageType = c.packageType;
        m_target.target = c.target;
        ozu::types::string16_t filter;
        EXPECT_EQ(GetTargetFilter(&locator, filter), c.result) << c.name;
        EXPECT_EQ(filter, c.filter) << c.name;
        const auto errors = tracer.Texts(ozu::eTraceError);
        if (c.trace.empty()) {
            EXPECT_TRUE(errors.empty()) << c.name;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.name;
            EXPECT_TRUE(EndsWith(errors[0], c.trace)) << errors[0];
        }
    }
    m_target.target = u":Lang=ru:";
    // The provider is present but refuses; its code is returned unchanged, although the value it
    // filled in would have made a valid filter.
    m_target.result = ozu::eNotReady;
    m_startup.data.packageType = "deb";
    ozu::types::string16_t filter;
    EXPECT_EQ(GetTargetFilter(&m_locator, filter), ozu::eNotReady);
    EXPECT_TRUE(EndsWith(m_tracer.Texts(ozu::eTraceError).back(), "Cannot get target value"));
}

TEST_F(DateFileTest, FilesEqualComparesTheBytesOfFilesThatExist) {
    // The stream closes when the lambda's statement ends, so the bytes are on file before the
    // comparison opens it.
    const auto write = [this](const char* name, const std::string& bytes) {
        std::ofstream(m_dir + "/" + name, std::ios::binary) << bytes;
    };
    // Large enough that a comparison of only the beginning would miss the copy that differs in its
    // last byte.
    const std::string big(200000, 'x');
    write("empty1", "");
    write("empty2", "");
    write("big", big);
    write("big-copy", big);
    write("big-last", big.substr(0, big.size() - 1) + "y");
    write("short", "x");
    fs::create_symlink(m_dir + "/big", m_dir + "/link-to-big");
    // Two empty files are equal, but a missing file equals nothing, not even another missing one.
    // A symbolic link is followed, so it equals the file it points to.
    const struct {
        const char* first;
        const char* second;
        bool equal;
    } cases[] = {
        {"empty1", "empty2", true},    {"big", "big-copy", true},    {"big", "big-last", false},
        {"big", "short", false},       {"missing", "empty1", false}, {"empty1", "missing", false},
        {"missing", "missing", false}, {"link-to-big", "big", true},
    };
    for (const auto& c : cases) {
        const ozu::types::string8_t first((m_dir + "/" + c.first).c_str());
        const ozu::types::string8_t second((m_dir + "/" + c.second).c_str());
        EXPECT_EQ(FilesEqual(first, second), c.equal) << c.first << " " << c.second;
    }
}

}  // namespace
}  // namespace qel::tools
