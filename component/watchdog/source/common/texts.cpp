/*
 * Expands the rows of texts.def into one constant array and hands it out as a view, without
 * copying.
 */
#include "component/watchdog/source/common/texts.h"

namespace watchdog::texts {
namespace {

constexpr Entry kTable[] = {
#define WATCHDOG_TEXT(group, name, text) {Group::group, #name, text},
#include "component/watchdog/source/common/texts.def"
#undef WATCHDOG_TEXT
};

}  // namespace

std::span<const Entry> All() noexcept {
    return kTable;
}

}  // namespace watchdog::texts
