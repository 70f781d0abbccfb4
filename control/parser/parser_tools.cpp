#include "control/parser/parser_tools.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/escaped_text/escaped_text.h"
#include "qel_common/tools/key_value/key_value.h"

namespace qel::control {

void CheckWordCount(int argc, int least, int most) {
    if (argc < least || argc > most) {
        throw remote_actions::InvalidSyntaxException(TranslationInnards::Tr(Msg::WrongArgumentsNumber, 0));
    }
}

bool Abbreviates(std::string_view word, std::string_view option) {
    return option.starts_with(word);
}

bool ReadJsonFlag(int argc, const char* const* argv, Spelling spelling) {
    CheckWordCount(argc, 0, 1);
    if (argc == 0) {
        return false;
    }
    const bool named =
        spelling == Spelling::Whole ? std::strcmp(argv[0], "--json") == 0 : Abbreviates(argv[0], "--json");
    if (!named) {
        ThrowUnknownArgument(argv[0]);
    }
    return true;
}

std::string TakeOptionValue(int argc, const char* const* argv, int& index, const char* option) {
    std::string value;
    if (!tools::NextCommandLineValue(argc, argv, index, value)) {
        throw remote_actions::InvalidSyntaxException(
            TrFormat(Msg::MissingRequiredParameterForArgument1, 0, option));
    }
    return value;
}

template <std::unsigned_integral T>
std::optional<T> ReadUnsignedDecimal(std::string text) {
    tools::TrimSpaces(text);
    std::string_view digits(text);
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    T value = 0;
    const char* const end = digits.data() + digits.size();
    const std::from_chars_result read = std::from_chars(digits.data(), end, value);
    if (read.ec != std::errc() || read.ptr != end) {
        return std::nullopt;
    }
    return value;
}

template std::optional<std::uint32_t> ReadUnsignedDecimal<std::uint32_t>(std::string text);
template std::optional<std::uint64_t> ReadUnsignedDecimal<std::uint64_t>(std::string text);

template <std::unsigned_integral T>
T ReadOptionNumber(const char* option, const std::string& value) {
    const std::optional<T> number = ReadUnsignedDecimal<T>(value);
    if (!number) {
        throw remote_actions::InvalidSyntaxException(TrFormat(Msg::InvalidValue2ForNumericOption13, 0, option,
                                                              tools::EscapeControlCharacters(value),
                                                              std::to_string(std::numeric_limits<T>::max())));
    }
    return *number;
}

template std::uint32_t ReadOptionNumber<std::uint32_t>(const char* option, const std::string& value);
template std::uint64_t ReadOptionNumber<std::uint64_t>(const char* option, const std::string& value);

namespace {

// The working directory's bytes: sOk, or the result of getcwd's errno.
result_t WorkingDirectory(std::string& directory) {
    char buffer[4096];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) {
        return ozu::ResultFromErrno(errno);
    }
    directory = buffer;
    return ozu::sOk;
}

// The absolute path of `path` below `directory` (used for a relative path only), lexically normalised.
template <class CharT>
std::basic_string<CharT> Normalise(std::basic_string_view<CharT> directory,
                                   std::basic_string_view<CharT> path) {
    std::basic_string<CharT> whole;
    if (path.front() != CharT('/')) {
        whole.append(directory);
        whole.push_back(CharT('/'));
    }
    whole.append(path);
    std::vector<std::basic_string_view<CharT>> kept;
    const std::basic_string_view<CharT> text(whole);
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(CharT('/'), start), text.size());
        const std::basic_string_view<CharT> component = text.substr(start, end - start);
        const bool dot = component.size() == 1 && component[0] == CharT('.');
        const bool dots = component.size() == 2 && component[0] == CharT('.') && component[1] == CharT('.');
        if (dots) {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (!component.empty() && !dot) {
            kept.push_back(component);
        }
        start = end + 1;
    }
    std::basic_string<CharT> normalised;
    for (const auto component : kept) {
        normalised.push_back(CharT('/'));
        normalised.append(component);
    }
    if (normalised.empty()) {
        normalised.push_back(CharT('/'));
    }
    return normalised;
}

}  // namespace

result_t GetCurrentDirectory(std::string& directory) {
    std::string working;
    const result_t result = WorkingDirectory(working);
    if (OZU_SUCCEEDED(result)) {
        directory.append(working);
    }
    return result;
}

result_t GetCurrentDirectory(ozu::types::string16_t& directory) {
    std::string working;
    const result_t result = WorkingDirectory(working);
    if (OZU_FAILED(result)) {
        return result;
    }
    return ozu::text::Utf8ToUtf16({working.data(), working.data() + working.size()}, directory,
                                  directory.size());
}

result_t GetAbsolutePath(std::string& path) {
    if (path.empty()) {
        return ozu::eInvalidPathName;
    }
    std::string directory;
    if (path.front() != '/') {
        if (const result_t result = GetCurrentDirectory(directory); OZU_FAILED(result)) {
            return result;
        }
    }
    path = Normalise<char>(directory, path);
    return ozu::sOk;
}

result_t GetAbsolutePath(ozu::types::string16_t& path) {
    if (path.empty()) {
        return ozu::eInvalidPathName;
    }
    ozu::types::string16_t directory;
    if (path.view().front() != u'/') {
        if (const result_t result = GetCurrentDirectory(directory); OZU_FAILED(result)) {
            return result;
        }
    }
    const std::u16string normalised = Normalise<char16_t>(directory.view(), path.view());
    path = ozu::types::string16_t(normalised.data(), normalised.size());
    return ozu::sOk;
}

void ThrowUnknownArgument(const char* word) {
    throw remote_actions::InvalidSyntaxException(
        TrFormat(Msg::UnknownArgument1, 0, tools::EscapeControlCharacters(word != nullptr ? word : "")));
}

void ThrowOptionAlreadySet(const std::string& option) {
    throw remote_actions::InvalidSyntaxException(TrFormat(Msg::OptionIsAlreadySet1, 0, option));
}

void ThrowMissingTask() {
    throw remote_actions::MissingRequiredParameter(TranslationInnards::Tr(Msg::MissingTaskIdOrName, 0));
}

ozu::types::string16_t TaskText(const std::string& word) {
    return ozu::text::NativeToUtf16(word);
}

}  // namespace qel::control
