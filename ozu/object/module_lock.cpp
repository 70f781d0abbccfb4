/*
 * Keeps an atomic tally that paired calls raise and lower.
 */
#include "ozu/object/module_lock.h"

#include <atomic>

namespace ozu {
namespace {

std::atomic<uint32_t> g_moduleObjectCount{0};

}  // namespace

namespace detail {

void ModuleLock() noexcept {
    g_moduleObjectCount.fetch_add(1);
}

void ModuleUnlock() noexcept {
    // The count is unsigned: an unlock without its lock would wrap 0 to 4294967295.
    g_moduleObjectCount.fetch_sub(1);
}

}  // namespace detail

uint32_t GetModuleObjectCount() noexcept {
    return g_moduleObjectCount.load();
}

}  // namespace ozu
