/*
 * ParamTexts reduces a message's parameters to plain strings, and ExpectMessages uses it to
 * compare two lists position by position, so the order of messages matters.
 */
#pragma once
// Comparing a validation message list with the expected one: each message's id, its parameter texts
// and its English rendering.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "localization/translator.h"
#include "qel_common/settings_tools/validation_messages.h"

namespace qel::test {

struct ExpectedMessage {
    Msg id;
    std::vector<std::string> params;
    std::string english;
};

using ExpectedMessages = std::vector<ExpectedMessage>;

inline std::vector<std::string> ParamTexts(const TrMessage& message) {
    std::vector<std::string> texts;
    for (const auto& param : message.params) {
        // A parameter that holds a nested message has no text; the marker keeps its place in the
        // list.
        texts.push_back(param.text ? std::string(param.text->data(), param.text->size()) : "<no text>");
    }
    return texts;
}

inline void ExpectMessages(const ValidationMessages& actual, const ExpectedMessages& expected) {
    // A size mismatch ends the check, as the loop would otherwise index past a shorter actual
    // list.
    ASSERT_EQ(actual.size(), expected.size()) << tr(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("message " + std::to_string(i));
        EXPECT_EQ(static_cast<uint32_t>(actual[i].id), static_cast<uint32_t>(expected[i].id));
        EXPECT_EQ(ParamTexts(actual[i]), expected[i].params);
        EXPECT_EQ(tr(actual[i]), expected[i].english);
    }
}

}  // namespace qel::test
