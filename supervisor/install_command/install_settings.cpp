// The install steps that carry configuration across: the product ini file brought up to the new
// version's keys, the computer identity, and the settings of the replaced installation merged into
// the new tree's. Every value they change is logged with its credentials masked; the files keep
// the values as they are.

#include <pthread.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <utility>
#include <vector>

#include "ozu/system/datetime/posix/datetime.h"
#include "qel_common/settings_tools/change_application.h"
#include "supervisor/install_command/install_command.h"
#include "supervisor/launcher/arguments.h"
#include "supervisor/utils/log.h"

namespace qel::supervisor {
namespace {

using Tree = boost::property_tree::ptree;
using TreePath = Tree::path_type;

// The only keys of the product ini file whose installed values a package replaces.
constexpr const char* kForcedKeys[] = {"General.PackageType", "General.ExecArgMax"};

// 100-ns ticks from 1582-10-15, the calendar's start, to 1970-01-01.
constexpr std::int64_t kGregorianToPosixTicks = 122192928000000000;

// Compares the full dotted key exactly, case included, so "PackageType" without its section is not
// forced.
bool IsForced(const std::string& key) {
    for (const char* forced : kForcedKeys) {
        if (key == forced)
            return true;
    }
    return false;
}

// Hands every leaf of the tree to `visit` with its dotted key path, depth first, the last child of
// a node first.
void WalkLeaves(const Tree& tree, const std::function<void(const std::string&, const std::string&)>& visit) {
    // A tree with General holding A and B yields "General.B" and then "General.A", because the
    // child pushed last is popped first.
    std::vector<std::pair<const Tree*, std::string>> stack{{&tree, std::string()}};
    while (!stack.empty()) {
        const auto [node, path] = std::move(stack.back());
        stack.pop_back();
        // A childless node counts as a leaf, the root included: an empty tree gives one visit with
        // an empty key and its own text. MergeLeaf then finds the target's root, and nothing
        // changes if the two texts are equal.
        if (node->empty()) {
            visit(path, node->data());
            continue;
        }
        for (const auto& [key, child] : *node)
            stack.emplace_back(&child, path.empty() ? key : path + "." + key);
    }
}

// Sets `key` in `into` to `value`, logging an added key or a changed value; `keep` tells whether an
// installed value stays. Returns whether the tree changed.
bool MergeLeaf(Tree& into, const std::string& key, const std::string& value,
               const std::function<bool(const std::string&)>& keep) {
    // The path is split at the dots, so "General.PackageType" names PackageType inside General;
    // the put below creates a missing parent.
    const TreePath path(key, '.');
    if (boost::optional<Tree&> node = into.get_child_optional(path)) {
        if (keep(key) || node->data() == value)
            return false;
        // Copied before the assignment, because the log line needs both values.
        const std::string previous = node->data();
        node->data() = value;
        LogFormat("Property %1%=%2% changed. Previous value: %3%", key, tools::MaskCredentials(value),
                  tools::MaskCredentials(previous));
        return true;
    }
    into.put(path, value);
    LogFormat("Property %1%=%2% added", key, tools::MaskCredentials(value));
    return true;
}

std::mt19937& RandomGuidEngine() {
    static std::once_flag g_seeded;
    static std::mt19937 g_engine;
    std::call_once(g_seeded, [] {
        std::random_device device;
        // seed_seq works with 32-bit values, so a 64-bit number is passed as two halves:
        // 0x0000000500000007 gives 7 from `low` and 5 from `high`.
        const auto low = [](auto value) {
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
        };
        const auto high = [](auto value) {
            return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
        };
        // Throws when the clock cannot be read; the next draw tries again.
        const std::int64_t now = ozu::datetime::GetSystemTime() + kGregorianToPosixTicks;
        int local = 0;
        const auto address = reinterpret_cast<std::uintptr_t>(&local);
        const auto thread = static_cast<std::uint64_t>(::pthread_self());
        std::seed_seq seed{device(),     device(),      device(),    device(), low(now),    high(now),
                           low(address), high(address), 1000000000u, 0u,       low(thread), high(thread)};
        g_engine.seed(seed);
    });
    return g_engine;
}

}  // namespace

ozu::guid_t NewRandomGuid() {
    // The engine is shared by the whole process and its draws change its state, so they happen
    // under this lock. Seeding is guarded separately by call_once.
    static std::mutex g_draw;
    std::mt19937& engine = RandomGuidEngine();
    ozu::guid_t guid;
    {
        const std::lock_guard lock(g_draw);
        std::uniform_int_distribution<std::uint32_t> number(0, 0xFFFFFFFFu);
        // Four draws fill the 16 bytes, the lowest byte of each word first: 0x11223344 is stored
        // as 44 33 22 11.
        for (std::size_t word = 0; word < 4; ++word) {
            const std::uint32_t value = number(engine);
            for (std::size_t byte = 0; byte < 4; ++byte)
                guid.bytes[word * 4 + byte] = static_cast<std::uint8_t>(value >> (8 * byte));
        }
    }
    // Sets the high half of the byte to the version: 0xB7 becomes 0x07 after the mask and 0x47
    // after the OR.
    guid.bytes[6] = (guid.bytes[6] & 0x4F) | 0x40;
    // Sets the top two bits to 10, the variant: 0x25 becomes 0xA5 and 0xF3 becomes 0xB3.
    guid.bytes[8] = (guid.bytes[8] & 0xBF) | 0x80;
    return guid;
}

// The folders serve as the test alone; the replacement covers the whole text. With the word "old"
// replaced by "new", a value "/var/log/old/old.txt" below the log folder becomes
// "/var/log/new/new.txt". The first folder that matches decides, so a value is rewritten once at
// most.
std::optional<std::string> ReplaceProductPath(const std::string& value, const ProductPaths& previous,
                                              const std::string& fromWord, const ProductPaths& current) {
    const Path prefixes[] = {previous.DataDir(), previous.LogDir(), previous.ProductDir()};
    for (const Path& prefix : prefixes) {
        if (!IsSubPath(Path(value), prefix))
            continue;
        const std::string result = boost::algorithm::replace_all_copy(value, fromWord, current.Word());
        LogFormat("Path replaced: %1% -> %2%", value, result);
        return result;
    }
    return std::nullopt;
}

void LogFileContent(const Path& path) {
    LogBanner(Format("Begin content of %1%", path), '=');
    std::ifstream file(path.string());
    for (std::string line; std::getline(file, line);)
        Log(tools::MaskCredentials(line));
    LogBanner(Format("End content of %1%", path), '=');
}

void InstallCommand::InstallConfig(Context& context) {
    Log("Installing config ...");
    Tree defaults;
    m_launcher.ReadIni(context.newPatch.InitProductIni(), defaults);
    // The package type goes into the defaults before the merge, so it replaces the installed value
    // as any forced key does.
    defaults.put("General.PackageType", m_arguments.PackageType());
    const Path file = context.currentProduct.ProductIni();
    const Path source = context.mode == InstallMode::UpgradeWithRenaming
                            ? context.previousProduct.ProductIni()
                            : context.newPatch.InitProductIni();
    // An installed ini file is kept. Where there is none, the file starts from the replaced
    // product's in an upgrade with renaming and from the package's otherwise.
    m_launcher.CopyNoClobber(source, file);
    m_launcher.ReadIni(file, context.productIni);
    bool changed = false;
    // Installed values win except for the forced keys, and missing keys are added. MergeLeaf
    // stands left of the `||` so that it still runs for the remaining leaves after one has
    // changed.
    WalkLeaves(defaults, [&](const std::string& key, const std::string& value) {
        changed =
            MergeLeaf(context.productIni, key, value, [](const std::string& k) { return !IsForced(k); }) ||
            changed;
    });
    if (changed)
        m_launcher.WriteIni(file, context.productIni);
}

// Leaves an identity that can already be read untouched. Otherwise it tries the endpoint agent's
// identifier, then the one in the product ini file, and generates a new one if both fail, so an
// upgrade or a repeated run keeps the computer's identity.
void InstallCommand::InstallPcid(Context& context) {
    Log("Installing PCID ...");
    ozu::guid_t pcid;
    if (OZU_SUCCEEDED(ReadPcid(context.currentProduct.PcidFile(), pcid))) {
        Log("PCID already installed");
        return;
    }
    context.productIni.clear();
    m_launcher.ReadIni(context.currentProduct.ProductIni(), context.productIni);
    if (OZU_SUCCEEDED(ReadPcid(context.currentProduct.EndpointAgentInstallId(), pcid))) {
        Log("Import PCID from Carrow");
    } else if (OZU_SUCCEEDED(m_launcher.GetPcid(context.productIni, pcid))) {
        Log("Import PCID from config");
    } else {
        Log("Generate new PCID");
        pcid = NewRandomGuid();
    }
    // The identity file is written before the key is erased from the ini file, so a failure in
    // between does not lose an identity that came from there.
    m_launcher.WritePcid(context.currentProduct, pcid);
    if (boost::optional<Tree&> general = context.productIni.get_child_optional(TreePath("General", '.')))
        general->erase("PCID");
    m_launcher.WriteIni(context.currentProduct.ProductIni(), context.productIni);
}

// Here the old values win, unlike in InstallConfig: old a=1 merged into new a=2, b=3 gives a=1,
// b=3. In an upgrade with renaming, values that are paths below the previous product's folders are
// rewritten before they are merged.
void InstallCommand::InstallSettings(Context& context) {
    Log("Installing settings ...");
    if (context.mode == InstallMode::Install)
        return;
    const bool renaming = context.mode == InstallMode::UpgradeWithRenaming;
    const PatchPaths old = renaming ? context.previousPatch : context.currentPatch;
    const auto replaced = [&](const std::string& value) {
        return renaming
                   ? ReplaceProductPath(value, context.previousProduct, old.Word(), context.currentProduct)
                   : std::nullopt;
    };

    Tree oldSettings;
    // Without an old settings file the tree stays empty and the merge has no settings to carry
    // over.
    if (boost::filesystem::exists(old.AppSettings()))
        m_launcher.ReadAppSettings(old, oldSettings);
    Tree newSettings;
    m_launcher.ReadAppSettings(context.newPatch, newSettings);
    bool changed = false;
    WalkLeaves(oldSettings, [&](const std::string& key, const std::string& value) {
        const std::string candidate = replaced(value).value_or(value);
        changed = MergeLeaf(newSettings, key, candidate, [](const std::string&) { return false; }) || changed;
    });
    if (changed)
        m_launcher.WriteAppSettings(context.newPatch, newSettings);
    LogFileContent(context.newPatch.AppSettings());

    const Path source = old.ExportedSettings();
    if (!boost::filesystem::exists(source)) {
        LogFormat("Settings file %1% not found", source);
        return;
    }
    const Path target = context.newPatch.ExportedSettings();
    m_launcher.CopyNoClobber(source, target);
    LogFileContent(target);
    if (!renaming)
        return;

    // The whole file is read and its stream closed before the same file is opened for truncation
    // below; otherwise its lines would be lost.
    std::vector<std::string> lines;
    {
        std::ifstream in(target.string());
        for (std::string line; std::getline(in, line);)
            lines.push_back(std::move(line));
    }
    // The key ends at the first '=': "a=b=c" splits into "a" and "b=c". Lines without '=' or with
    // nothing before it, such as section headings, are written back as they were.
    static const std::regex kSetting("([^=]+)=(.*)");
    for (std::string& line : lines) {
        std::smatch parts;
        if (!std::regex_match(line, parts, kSetting))
            continue;
        if (const std::optional<std::string> value = replaced(parts[2].str()))
            line = Format("%1%=%2%", parts[1].str(), *value);
    }
    std::ofstream out(target.string(), std::ios::trunc);
    for (const std::string& line : lines)
        out << line << '\n';
    // Closing flushes the buffered lines, so the log below shows the finished file.
    out.close();
    LogFileContent(target);
}

}  // namespace qel::supervisor
