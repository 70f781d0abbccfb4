#pragma once
// Small builders of messages, and case names, for the translator's tests.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "localization/tr_message.h"

namespace qel::test {

inline TrMessage::Param Text(std::string_view text) {
    TrMessage::Param param;
    param.text.emplace(text.data(), text.size());
    return param;
}

inline TrMessage::Param Nested(TrMessage message) {
    TrMessage::Param param;
    param.message.emplace(std::move(message));
    return param;
}

inline TrMessage::Param Neither() {
    return {};
}

template <class... Params>
TrMessage Message(unsigned id, Params... params) {
    TrMessage message;
    message.id = static_cast<Msg>(id);
    (message.params.push_back(std::move(params)), ...);
    return message;
}

// Names each case of a parameterized test after the `name` of its parameter.
struct CaseName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const {
        return info.param.name;
    }
};

}  // namespace qel::test
