/*
 * Builds UTF-16 strings from multibyte text, joins paths and writes units into a string at a given
 * position. The conversions report failure by throwing, while AppendUtf16 turns allocation and
 * length exceptions into a result code.
 */
#include "qel_common/tools/startup_text/startup_text.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <typeinfo>

#include "ozu/text/convert.h"

namespace qel::tools {

ozu::types::string16_t Utf16FromChars(const char* text, std::size_t length) {
    ozu::types::string16_t result;
    const result_t converted = ozu::text::MultibyteToUtf16({text, text + length}, result, 0);
    // Running out of memory and text that cannot be converted stay distinct for the caller:
    // bad_alloc for the first, bad_cast for any other failure.
    if (converted == ozu::eOutOfMemory)
        throw std::bad_alloc();
    if (OZU_FAILED(converted))
        throw std::bad_cast();
    return result;
}

ozu::types::string16_t Utf16FromChars(const ozu::types::string8_t& text) {
    return Utf16FromChars(text.data(), text.size());
}

ozu::types::string16_t Utf16FromChars(const std::string& text) {
    return Utf16FromChars(text.data(), text.size());
}

ozu::types::string16_t JoinPath(const ozu::types::string16_t& directory, const ozu::types::string16_t& name) {
    ozu::types::string16_t path;
    path.reserve_extra(nullptr, directory.size() + name.size() + 1);
    path += directory;
    if (name.empty())
        return path;
    // "/a" and "b" give "/a/b", "/a/" gains no second slash, and an empty directory leaves the
    // name relative.
    if (!path.empty() && path[path.size() - 1] != u'/')
        path += u'/';
    path += name;
    return path;
}

// The target ends where the new units end: writing "X" at position 2 of "abcd" gives "abX". begin
// must not lie after end.
result_t AppendUtf16(const char16_t* begin, const char16_t* end, ozu::types::string16_t& target,
                     std::uint64_t position) {
    try {
        const std::less<const char16_t*> before;
        // std::less orders pointers even into unrelated buffers, where a plain < is unspecified.
        // The copy shares no storage with the target, so the call recurses only once.
        if (begin != end && before(begin, target.data() + target.size()) && before(target.data(), end)) {
            // Growing or cutting the target would destroy the units before they are copied.
            const ozu::types::string16_t units(begin, end);
            return AppendUtf16(units.data(), units.data() + units.size(), target, position);
        }
        std::size_t length = 0;
        if (__builtin_add_overflow(position, static_cast<std::size_t>(end - begin), &length)) {
            return ozu::eOutOfMemory;
        }
        target.resize(length, 0);
        std::copy(begin, end, target.data() + position);
        return ozu::sOk;
    } catch (const std::bad_alloc&) {
        return ozu::eOutOfMemory;
    } catch (const std::length_error&) {
        return ozu::eOutOfMemory;
    }
}

}  // namespace qel::tools
