#pragma once
// The module's live-object counter: every framework object of this module (executable or shared
// library) holds it raised by one for its lifetime through an ObjectModuleAutoLockTyped base. Each
// module has its own counter; it changes atomically and may be read from any thread.

#include <cstdint>

// Hidden, so that a shared library and the program that loads it each keep their own counter although
// both link this code.
#define OZU_MODULE_LOCAL __attribute__((visibility("hidden")))

namespace ozu {
namespace detail {

OZU_MODULE_LOCAL void ModuleLock() noexcept;
OZU_MODULE_LOCAL void ModuleUnlock() noexcept;

}  // namespace detail

// The number of live framework objects of this module (an object with two counting bases counts twice).
OZU_MODULE_LOCAL uint32_t GetModuleObjectCount() noexcept;

// Raises the module counter while the object that has this base lives; X only tags the base.
template <class X>
class ObjectModuleAutoLockTyped {
protected:
    ObjectModuleAutoLockTyped() noexcept { detail::ModuleLock(); }
    ObjectModuleAutoLockTyped(const ObjectModuleAutoLockTyped&) noexcept { detail::ModuleLock(); }
    ObjectModuleAutoLockTyped& operator=(const ObjectModuleAutoLockTyped&) noexcept = default;
    ~ObjectModuleAutoLockTyped() { detail::ModuleUnlock(); }
};

}  // namespace ozu
