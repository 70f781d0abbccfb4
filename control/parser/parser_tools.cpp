#include "control/parser/parser_tools.h"

#include "control/command_interfaces/command_exceptions.h"
#include "localization/tr_format.h"
#include "ozu/text/convert.h"
#include "qel_common/tools/escaped_text/escaped_text.h"

namespace qel::control {

void CheckWordCount(int argc, int least, int most) {
    if (argc < least || argc > most) {
        throw remote_actions::InvalidSyntaxException(TranslationInnards::Tr(Msg::WrongArgumentsNumber, 0));
    }
}

bool Abbreviates(std::string_view word, std::string_view option) {
    return option.starts_with(word);
}

void ThrowUnknownArgument(const char* word) {
    throw remote_actions::InvalidSyntaxException(
        TrFormat(Msg::UnknownArgument1, 0, tools::EscapeControlCharacters(word != nullptr ? word : "")));
}

void ThrowMissingTask() {
    throw remote_actions::MissingRequiredParameter(TranslationInnards::Tr(Msg::MissingTaskIdOrName, 0));
}

ozu::types::string16_t TaskText(const std::string& word) {
    return ozu::text::NativeToUtf16(word);
}

}  // namespace qel::control
