#include "platform/on_access/access_rules.h"

#include <gtest/gtest.h>

namespace platform::on_access {
namespace {

using ozu::types::string8_t;
using qel::settings::Masks;

qel::settings::ScanArea Area(const char* path, Masks masks = {string8_t("*")}, bool use = true) {
    qel::settings::ScanArea area;
    area.path = string8_t(path);
    area.area_mask = std::move(masks);
    area.use = use;
    return area;
}

qel::settings::OASSettings Settings() {
    qel::settings::OASSettings settings;
    auto& scope = settings.scope.scanScope;
    scope.areas = {Area("/srv/"), Area("/home", {string8_t("*.exe"), string8_t("*.sh")}),
                   Area("/opt", {}, false), Area("AllShared")};
    qel::settings::ScanExclusion cache;
    cache.path = string8_t("/srv/cache");
    cache.area_mask = {string8_t("*.tmp")};
    cache.use = true;
    qel::settings::ScanExclusion unused;
    unused.path = string8_t("/srv/unused");
    scope.exclusions = {cache, unused};
    settings.scan.useExcludeMasks = true;
    settings.scan.excludeMasks = {string8_t("*.log")};
    settings.scope.trustedPrograms.push_back(
        {{string8_t("/usr/bin/backup")}, string8_t("/srv/data"), {string8_t("*")}});
    return settings;
}

TEST(AccessRulesTest, JudgesEachOpenByScopeExclusionsAndTrustedPrograms) {
    const AccessRules rules(Settings(), {"/srv/product"});
    struct Case {
        const char* path;
        const char* program;
        Judgement judgement;
    };
    const Case cases[] = {
        {"/srv/a.bin", "/usr/bin/cat", Judgement::Scan},
        {"/srvx/a.bin", "/usr/bin/cat", Judgement::OutOfScope},  // a sibling that shares the prefix
        {"/home/u/run.sh", "", Judgement::Scan},
        {"/home/u/notes.txt", "", Judgement::OutOfScope},  // no mask of its area
        {"/opt/tool", "", Judgement::OutOfScope},          // an area not in use
        {"/srv/product/x", "", Judgement::OutOfScope},     // the product's own data
        {"/srv/cache/a.tmp", "", Judgement::Excluded},
        {"/srv/cache/a.bin", "", Judgement::Scan},   // not of the exclusion's masks
        {"/srv/unused/a.bin", "", Judgement::Scan},  // an exclusion not in use
        {"/srv/x/app.log", "", Judgement::Excluded},
        {"/srv/data/db", "/usr/bin/backup", Judgement::Trusted},
        {"/srv/data/db", "/usr/bin/cat", Judgement::Scan},
        {"/srv/a.bin", "/usr/bin/backup", Judgement::Scan},  // outside the program's scope
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + std::string(" by ") + c.program);
        EXPECT_EQ(rules.Judge(c.path, c.program), c.judgement);
    }
    EXPECT_EQ(rules.UnwatchedAreas(), std::vector<std::string>{"AllShared"});
}

TEST(AccessRulesTest, WatchesTheMountsOfTheAreasButPseudoFileSystems) {
    const std::vector<Mount> mounts = ParseMountInfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:6 / /srv rw shared:1 - xfs /dev/sdb1 rw\n"
        "25 24 0:7 / /srv/my\\040disk rw - tmpfs tmpfs rw\n"
        "26 22 0:8 / /home rw - ext4 /dev/sdc1 rw\n"
        "27 22 0:9 / /var rw - ext4 /dev/sdd1 rw\n");
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[3].point, "/srv/my disk");
    const AccessRules rules(Settings(), {});
    EXPECT_EQ(rules.WatchedMounts(mounts), (std::vector<std::string>{"/srv", "/srv/my disk", "/home"}));

    qel::settings::OASSettings everything;
    everything.scope.scanScope.areas = {Area("/")};
    EXPECT_EQ(AccessRules(everything, {}).WatchedMounts(mounts),
              (std::vector<std::string>{"/", "/srv", "/srv/my disk", "/home", "/var"}));
}

}  // namespace
}  // namespace platform::on_access
