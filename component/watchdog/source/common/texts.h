#pragma once
// The watchdog library's texts, made from the one table in texts.def: an accessor a text
// (watchdog::texts::ConnectionNotOpened() and so on), the whole table for whoever lists it, and the
// formatting that fills their placeholders. The library serves a watchdog server as well as the
// client, so the table also holds the server's option, help and run-time texts. Stateless; any
// thread.

#include <boost/format.hpp>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace watchdog {
namespace texts {

enum class Group : std::uint8_t { Option, General, Connection, Server, Daemon };

#define WATCHDOG_TEXT(group, name, text)         \
    constexpr std::string_view name() noexcept { \
        return text;                             \
    }
#include "component/watchdog/source/common/texts.def"
#undef WATCHDOG_TEXT

struct Entry {
    Group group;
    std::string_view name;
    std::string_view text;
};

// Every row of the table, in its order.
std::span<const Entry> All() noexcept;

}  // namespace texts

// The text with its placeholders %1%, %2%, ... filled by the arguments in order (each as its stream
// output writes it) and %% made a percent sign. Arguments beyond the placeholders are ignored. Without
// arguments the text is given as it stands, so that texts that show a lone percent sign need no
// escape. A placeholder left without an argument throws boost::io::too_few_args.
template <class... Args>
std::string Format(std::string_view text, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return std::string(text);
    } else {
        boost::format format{std::string(text)};
        format.exceptions(boost::io::all_error_bits & ~boost::io::too_many_args_bit);
        ((format % args), ...);
        return format.str();
    }
}

}  // namespace watchdog
