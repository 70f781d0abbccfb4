#pragma once

// How the tests of the task commands check a refusal: the command exception's class, its text and,
// for a failing service result, the code it carries.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/command_interfaces/command_exceptions.h"

namespace qel::testing {

enum class Refusal {
    TaskManagement,
    BlockedByPolicy,
    TaskState,
    TaskId,
    InvalidResult,
    Settings,
    SettingsBlockedByPolicy,
    ExplicitAccept,
    IxaNotAccepted,
};

// Runs the command, which must throw the refusal's exception with the text (and, for InvalidResult,
// the code).
template <class Run>
void ExpectRefusal(Run&& run, Refusal refusal, const std::string& text, uint32_t code = 0) {
    using namespace qel::remote_actions;
    try {
        run();
        ADD_FAILURE() << "accepted";
    } catch (const TaskBlockedByPolicyException& e) {
        EXPECT_EQ(refusal, Refusal::BlockedByPolicy);
        EXPECT_EQ(e.what(), text);
    } catch (const TaskManagementException& e) {
        EXPECT_EQ(refusal, Refusal::TaskManagement);
        EXPECT_EQ(e.what(), text);
    } catch (const InvalidTaskStateException& e) {
        EXPECT_EQ(refusal, Refusal::TaskState);
        EXPECT_EQ(e.what(), text);
    } catch (const InvalidTaskIdentifierException& e) {
        EXPECT_EQ(refusal, Refusal::TaskId);
        EXPECT_EQ(e.what(), text);
    } catch (const InvalidSettingsException& e) {
        EXPECT_EQ(refusal, Refusal::Settings);
        EXPECT_EQ(e.what(), text);
    } catch (const SettingsBlockedByPolicyException& e) {
        EXPECT_EQ(refusal, Refusal::SettingsBlockedByPolicy);
        EXPECT_EQ(e.what(), text);
    } catch (const ExplicitAcceptRequiredException& e) {
        EXPECT_EQ(refusal, Refusal::ExplicitAccept);
        EXPECT_EQ(e.what(), text);
    } catch (const IxaNotAcceptedException& e) {
        EXPECT_EQ(refusal, Refusal::IxaNotAccepted);
        EXPECT_EQ(e.what(), text);
    } catch (const ActionInvalidResultException& e) {
        EXPECT_EQ(refusal, Refusal::InvalidResult);
        EXPECT_EQ(e.what(), text);
        EXPECT_EQ(static_cast<uint32_t>(e.Code()), code);
    }
}

}  // namespace qel::testing
