// Rendering of messages: the catalogue text as a positional format, fed with the parameters.

#include <boost/format.hpp>

#include "localization/translator.h"

namespace qel {
namespace {

// Why feeding a parameter stopped the rendering.
struct BadParameter {};

std::string Render(const TrMessage& message) noexcept {
    try {
        boost::format format(TranslationInnards::Tr(message.id, 0));
        for (const TrMessage::Param& param : message.params) {
            if (param.text) {
                format % std::string(param.text->data(), param.text->size());
            } else if (param.message) {
                format % Render(*param.message);
            } else {
                throw BadParameter{};
            }
        }
        return format.str();
    } catch (const boost::io::too_many_args&) {
        return kBadParameterText;
    } catch (const BadParameter&) {
        return kBadParameterText;
    } catch (...) {
        // A malformed text, placeholders left without a parameter, or no memory.
        return kBadFormatText;
    }
}

}  // namespace

std::string tr(const TrMessage& message) {
    return Render(message);
}

std::string tr(const ozu::types::vector_t<TrMessage>& messages) {
    try {
        std::string text;
        for (auto message = messages.begin(); message != messages.end(); ++message) {
            text += Render(*message);
            if (message + 1 != messages.end() && !text.empty())
                text += '\n';
        }
        return text;
    } catch (...) {
        return kBadListText;
    }
}

}  // namespace qel
