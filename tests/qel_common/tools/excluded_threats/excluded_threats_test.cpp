/*
 * Checks how the threat exclusions, and the whole scan part, are read out of a type-erased
 * settings holder. PointAt wraps a local settings structure in such a holder, and the functions
 * under test must recognise on-demand and on-access settings and refuse anything else. The outputs
 * are filled beforehand with values that differ from the expected ones, so a missed write and an
 * unwanted one both show. A recording tracer captures what is logged, and an allocator that fails
 * on request reaches the path where the list cannot be copied.
 */
#include "qel_common/tools/excluded_threats/excluded_threats.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ozu/containers/allocator.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/settings/app_settings.h"

namespace qel::tools {
namespace {

using settings::Masks;
using settings::OASSettings;
using settings::ODSSettings;

// A holder that points at a structure it does not own, as a caller's own record is handed over.
template <class T>
ozu::any_struct_t PointAt(T& value) {
    // The holder refers to the caller's variable, so that variable has to outlive every use of the
    // holder.
    ozu::any_struct_t holder;
    holder.attach(&value, &ozu::meta::MetaInfoOf<T>(), nullptr);
    return holder;
}

Masks Names(std::initializer_list<const char*> names) {
    Masks masks;
    for (const char* name : names) {
        masks.push_back(ozu::types::string8_t(name));
    }
    return masks;
}

std::vector<std::string> Texts(const Masks& masks) {
    return {masks.begin(), masks.end()};
}

TEST(GetExcludedThreatsFromSettingsTest, TheSwitchAndTheNamesOfEitherScanKindAsStored) {
    ODSSettings ods;
    ods.scan.useExcludeThreats = true;
    ods.scan.excludeThreats = Names({"A*", "B"});
    OASSettings oas;
    OASSettings spaced;
    spaced.scan.useExcludeThreats = true;
    spaced.scan.excludeThreats = Names({" Trojan.Win32.* ", "not-a-Name?"});
    // The second row uses default settings, which must clear the caller's old list and switch; the
    // third shows that spaces and wildcards are passed on without trimming or checking.
    const struct {
        const char* name;
        ozu::any_struct_t settings;
        bool use;
        std::vector<std::string> threats;
    } cases[] = {
        {"on-demand, on", PointAt(ods), true, {"A*", "B"}},
        {"on-access, off, none", PointAt(oas), false, {}},
        {"names untouched", PointAt(spaced), true, {" Trojan.Win32.* ", "not-a-Name?"}},
    };
    for (const auto& c : cases) {
        ozu::RecordingTracer tracer;
        // Starting from the opposite value proves that the switch was really written.
        bool use = !c.use;
        // Three old names are more than any row expects, so a list that was appended to or only
        // partly overwritten would be noticed.
        Masks threats = Names({"old1", "old2", "old3"});
        EXPECT_EQ(GetExcludedThreatsFromSettings(&tracer, c.settings, use, threats), ozu::sOk) << c.name;
        EXPECT_EQ(use, c.use) << c.name;
        EXPECT_EQ(Texts(threats), c.threats) << c.name;
        EXPECT_TRUE(tracer.Texts(ozu::eTraceError).empty()) << c.name;
        ASSERT_FALSE(tracer.Lines().empty());
        EXPECT_EQ(tracer.Lines().front().level, ozu::eTraceDebug);
        // The first traced line is the full signature of the function, so a change to its name or
        // parameter types changes this text too.
        EXPECT_EQ(
            tracer.Lines().front().text,
            "result_t qel::tools::GetExcludedThreatsFromSettings(ozu::ITracer*, const any_struct_t&, bool&, "
            "ozu::types::vector_t<ozu::types::basic_string_t<char, ozu::char_traits<char>, "
            "ozu::abi_v1_allocator> >&)");
    }
}

TEST(GetExcludedThreatsFromSettingsTest, OtherSettingsLeaveBothOutputsAsTheyWere) {
    settings::AppSettings app;
    // One holder has settings of an unsuitable type and the other is empty; both must fail in the
    // same way.
    const ozu::any_struct_t others[] = {PointAt(app), ozu::any_struct_t()};
    for (const auto& settings : others) {
        ozu::RecordingTracer tracer;
        bool use = true;
        Masks threats = Names({"kept"});
        EXPECT_EQ(GetExcludedThreatsFromSettings(&tracer, settings, use, threats), ozu::eFail);
        EXPECT_TRUE(use);
        EXPECT_EQ(Texts(threats), std::vector<std::string>{"kept"});
        EXPECT_EQ(tracer.Texts(ozu::eTraceError), std::vector<std::string>{"Failed to get scan settings"});
    }
    bool use = false;
    Masks threats;
    // A null tracer is allowed, and the failure is then reported by the result alone.
    EXPECT_EQ(GetExcludedThreatsFromSettings(nullptr, ozu::any_struct_t(), use, threats), ozu::eFail);
}

// Gives memory until the allocation it was told to refuse.
class RefusingAllocator final : public ozu::IAllocator {
public:
    // The object lives on the test's stack, so reference counting does nothing and never deletes
    // it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    result_t QueryInterface(ozu::iid_t, void**) override { return ozu::eNoInterface; }
    // The counter drops on each call and the call that brings it to zero is refused. Set to 2, the
    // first call gets memory, the second gets null and later ones get memory again; starting from
    // 0 it goes negative and refuses nothing.
    void* Alloc(uint64_t size) override { return --untilRefusal == 0 ? nullptr : std::malloc(size); }
    void* Realloc(void*, uint64_t) override { return nullptr; }
    void Free(void* block) override { std::free(block); }

    int untilRefusal = 0;  // the allocation that fails, counted from 1; 0 or less: none
};

TEST(GetExcludedThreatsFromSettingsTest, AListThatCannotBeCopiedLeavesTheCallersList) {
    // Declared before the settings so that it is destroyed after them: their list still returns
    // its memory through it.
    RefusingAllocator allocator;
    ODSSettings ods;
    ods.scan.useExcludeThreats = true;
    ods.scan.excludeThreats = Masks(ozu::abi_v1_allocator(&allocator));
    // The counter is still 0 here, so filling the source list cannot fail.
    ods.scan.excludeThreats.push_back(ozu::types::string8_t("A*"));
    // The working copy takes the first allocation, the caller's new list would take the second.
    allocator.untilRefusal = 2;
    ozu::RecordingTracer tracer;
    bool use = false;
    Masks threats = Names({"kept"});
    EXPECT_EQ(GetExcludedThreatsFromSettings(&tracer, PointAt(ods), use, threats), ozu::eFail);
    // The switch is written before the list is copied, so on this failure the caller has the new
    // switch together with the old names.
    EXPECT_TRUE(use);
    EXPECT_EQ(Texts(threats), std::vector<std::string>{"kept"});
    EXPECT_EQ(tracer.Texts(ozu::eTraceError),
              std::vector<std::string>{"Unexpected error in GetExcludedThreatsFromSettings"});
}

TEST(GetScanSettingsTest, CopiesTheWholeScanPartOrNothing) {
    ODSSettings ods;
    ods.scan.firstAction = types::Action::Skip;
    ods.scan.excludeMasks = Names({"*.log"});
    // This field lies outside the scan part and must not hinder the copy.
    ods.scanFiles = false;
    settings::ScanSettings scan;
    ASSERT_EQ(GetScanSettings(PointAt(ods), scan), ozu::sOk);
    EXPECT_EQ(scan.firstAction, types::Action::Skip);
    EXPECT_EQ(Texts(scan.excludeMasks), std::vector<std::string>{"*.log"});

    OASSettings oas;
    // The same variable is filled a second time, so the empty mask list below shows that old
    // content is replaced, not merged.
    ASSERT_EQ(GetScanSettings(PointAt(oas), scan), ozu::sOk);
    EXPECT_EQ(scan.timeLimit, 60u);
    EXPECT_TRUE(scan.excludeMasks.empty());

    settings::AppSettings app;
    // A value that differs from the default of 60 reveals whether the failed call wrote anything.
    scan.timeLimit = 7;
    EXPECT_EQ(GetScanSettings(PointAt(app), scan), ozu::eFail);
    EXPECT_EQ(scan.timeLimit, 7u);
}

}  // namespace
}  // namespace qel::tools
