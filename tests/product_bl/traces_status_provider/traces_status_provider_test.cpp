/*
 * Checks that a TracesStatusProvider turns the trace level of the app settings into a yes or no,
 * and that it reports failure without touching the caller's flag. The fixture fills a root locator
 * with an allocator and a recording tracer; each test then creates the provider from that locator
 * and calls IsTracingEnabled. The settings provider is registered separately, so a test can choose
 * whether it is there. The recorded trace lines are the second result checked, beside the returned
 * codes. The last test builds its own locator, because it needs one that has no tracer.
 */
#include "product_bl/traces_status_provider/traces_status_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "ozu/trace/recording_tracer.h"
#include "platform/allocator/heap_allocator.h"
#include "platform/root_locator/root_locator.h"
#include "qel_common/app_settings/app_settings_provider.h"

namespace qel {
namespace {

using types::TraceLevel;

// Answers with a record of the given trace level, or with its failure.
class SettingsProvider : public ozu::object::Ifaces<INonRemoteAppSettingsProvider> {
public:
    result_t GetShadowedAppSettings(settings::AppSettings& out) override {
        if (!level) {
            return ozu::eAccessDenied;
        }
        out.traceLevel = *level;
        return ozu::sOk;
    }
    // Empty until a test sets it, so a freshly registered provider answers with eAccessDenied.
    std::optional<TraceLevel::Type> level;
};

// A locator with an allocator, a recording tracer and, when asked for, the settings provider.
class TracesStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(platform::CreateRootLocator(m_locator.Ref()), ozu::sOk);
        ozu::objptr_t<ozu::IAllocator> allocator;
        ASSERT_EQ(platform::CreateHeapAllocator(allocator.Ref()), ozu::sOk);
        ASSERT_EQ(m_locator->Register(allocator), ozu::sOk);
        ASSERT_EQ(m_locator->Register(ozu::IidOf<ozu::ITracer>(), 0, &m_tracer), ozu::sOk);
    }
    void TearDown() override {
        // The provider was created from this locator, so it is let go before the locator is
        // emptied.
        m_provider.reset();
        m_locator->Clear();
    }

    void RegisterSettings() {
        ASSERT_EQ(m_locator->Register(ozu::IidOf<INonRemoteAppSettingsProvider>(), 0, m_settings.get()),
                  ozu::sOk);
    }
    void Create() { ASSERT_EQ(ozu::CreateInstance(m_locator.get(), m_provider.Ref()), ozu::sOk); }

    // The level must match exactly, while the text may be any part of the line, so callers can
    // leave out the variable tail of a message.
    bool Traced(int32_t level, const std::string& text) const {
        const auto lines = m_tracer.Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
            return line.level == level && line.text.find(text) != std::string::npos;
        });
    }

    ozu::objptr_t<platform::RootLocator> m_locator;
    ozu::RecordingTracer m_tracer{ozu::eTraceDebug};
    ozu::objptr_t<SettingsProvider> m_settings{new ozu::Object<SettingsProvider, ozu::SimpleObjectFactory>(),
                                               false};
    ozu::objptr_t<TracesStatusProvider> m_provider;
};

TEST_F(TracesStatusTest, TracingIsOnForEveryLevelButNone) {
    RegisterSettings();
    Create();
    EXPECT_TRUE(
        Traced(ozu::eTraceDebug, "qel::TracesStatusProvider::TracesStatusProvider(ozu::IServiceLocator*)"));
    const std::pair<TraceLevel::Type, bool> cases[] = {{TraceLevel::None, false},
                                                       {TraceLevel::NotDetailed, true},
                                                       {TraceLevel::Detailed, true},
                                                       {TraceLevel::MediumDetailed, true}};
    for (const auto& [level, expected] : cases) {
        m_settings->level = level;
        // The flag starts as the opposite of the expected answer, so a call that succeeds without
        // writing it fails the test: for None it starts true and must become false.
        bool enabled = !expected;
        EXPECT_EQ(m_provider->IsTracingEnabled(enabled), ozu::sOk);
        EXPECT_EQ(enabled, expected) << level;
    }
    EXPECT_TRUE(Traced(ozu::eTraceDebug,
                       "virtual result_t qel::TracesStatusProvider::IsTracingEnabled(bool&) const"));
}

TEST_F(TracesStatusTest, WithoutSettingsTheCallersFlagStaysAsItWas) {
    struct Case {
        bool registered;
        result_t result;
        const char* expression;
        const char* text;
    };
    const Case cases[] = {
        {false, ozu::eNoInterface, "ozu::GetInterface(GetServiceLocator(), appSettingsProvider.Ref())",
         "Cannot get INonRemoteAppSettingsProvider interface"},
        {true, ozu::eAccessDenied, "appSettingsProvider->GetShadowedAppSettings(appSettings)",
         "Cannot get app settings"},
    };
    Create();
    // The order of the cases matters. One provider serves both, and the settings are registered
    // only for the second, so the change from eNoInterface to eAccessDenied shows that the
    // interface is looked up at the call and not kept from construction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.registered) {
            RegisterSettings();
        }
        // Both starting values are needed: with false alone, a provider that resets the flag to
        // false on failure would pass.
        for (const bool before : {false, true}) {
            bool enabled = before;
            EXPECT_EQ(m_provider->IsTracingEnabled(enabled), c.result);
            EXPECT_EQ(enabled, before);
        }
        EXPECT_TRUE(Traced(ozu::eTraceError,
                           std::string("(") + c.expression + "),(OZU_SUCCEEDED(_result)) failed: "));
        EXPECT_TRUE(Traced(ozu::eTraceError, c.text));
    }
}

TEST(TracesStatusProvider, IsNotMadeWithoutATracer) {
    ozu::objptr_t<platform::RootLocator> locator;
    ASSERT_EQ(platform::CreateRootLocator(locator.Ref()), ozu::sOk);
    ozu::objptr_t<ozu::IAllocator> allocator;
    ASSERT_EQ(platform::CreateHeapAllocator(allocator.Ref()), ozu::sOk);
    ASSERT_EQ(locator->Register(allocator), ozu::sOk);
    ozu::objptr_t<TracesStatusProvider> provider;
    // Only the allocator is registered here, so creation itself must fail, and the pointer must
    // stay empty.
    EXPECT_EQ(ozu::CreateInstance(locator.get(), provider.Ref()), ozu::eNoInterface);
    EXPECT_FALSE(provider);
    locator->Clear();
}

}  // namespace
}  // namespace qel
