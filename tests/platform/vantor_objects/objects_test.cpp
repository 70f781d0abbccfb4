/*
 * Checks how messages sent through an object tree reach receivers registered for a message class,
 * and that a legacy root can be fetched from a locator. A receiver is created as a child of the
 * root, given its procedure and client pointer, finished, and only then registered. Sends on the
 * root then call back into the test's static procedure, which logs to one list shared by the
 * receivers. The final comparison of that list proves both who heard each message and in what
 * order.
 */
#include "platform/vantor_objects/objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using vantor::obj_handle_t;
using vantor::obj_result_t;

constexpr std::uint32_t kClass = 0x51121368;
constexpr std::uint32_t kOtherClass = 0x96F7DF9D;

// A receiver under a root that records what it hears and answers with a result of its choosing.
class Receiver {
public:
    Receiver(obj_handle_t parent, std::string name, obj_result_t answer = 0)
        : m_name(std::move(name)), m_answer(answer) {
        // EXPECT is used because gtest's ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(parent->CreateChildObject(&m_object, vantor::KIND_MSG_RECEIVER), 0);
    }

    obj_handle_t Object() const { return m_object; }
    // Sets the procedure and the client pointer before finishing, since registration needs both
    // steps done. The object keeps a raw pointer to this Receiver, so the Receiver must stay at
    // its address while messages can arrive.
    obj_result_t Finish() {
        (void)m_object->SetPointerProperty(vantor::PROP_RECEIVE_PROCEDURE,
                                           reinterpret_cast<void*>(&Receiver::Receive));
        (void)m_object->SetPointerProperty(vantor::PROP_RECEIVE_CLIENT_ID, this);
        return m_object->FinishCreation();
    }

    // Shared by all receivers so that the order between them shows; a test has to clear it first.
    static std::vector<std::string> heard;

private:
    static obj_result_t Receive(obj_handle_t receiver, std::uint32_t, std::uint32_t msgId, obj_handle_t,
                                obj_handle_t context, obj_handle_t, void*, std::uint32_t*) {
        // The procedure is static, so the client pointer set in Finish is the way back to the
        // instance.
        auto* self = static_cast<Receiver*>(receiver->GetPointerProperty(vantor::PROP_RECEIVE_CLIENT_ID));
        // Message 2 sent with a context to "first" is logged as "first 2 context"; without one the
        // suffix is left out.
        heard.push_back(self->m_name + " " + std::to_string(msgId) + (context != nullptr ? " context" : ""));
        return self->m_answer;
    }

    std::string m_name;
    obj_result_t m_answer;
    obj_handle_t m_object = nullptr;
};
std::vector<std::string> Receiver::heard;

TEST(LegacyObjectTest, MessagesReachTheReceiversOfTheirClassInOrderUntilTheyAreClosed) {
    Receiver::heard.clear();
    LegacyObject root(0);
    Receiver first(&root, "first", static_cast<obj_result_t>(0x80000046));
    Receiver second(&root, "second", static_cast<obj_result_t>(0x8000004B));
    // Only a finished receiver, whose procedure is set, registers.
    EXPECT_EQ(first.Object()->RegisterMessageHandler(kClass, 0, &root, 0, 0, 0, 0), vantor::kObjBadState);
    ASSERT_EQ(first.Finish(), 0);
    ASSERT_EQ(second.Finish(), 0);
    EXPECT_FALSE(root.IsHeard(kClass));
    EXPECT_EQ(root.SendMessage(kClass, 1, nullptr, nullptr, nullptr), 0) << "no one hears it";
    ASSERT_EQ(first.Object()->RegisterMessageHandler(kClass, 0, &root, 0, 0, 0, 0), 0);
    ASSERT_EQ(second.Object()->RegisterMessageHandler(kClass, 0, &root, 0, 0, 0, 0), 0);
    ASSERT_EQ(second.Object()->RegisterMessageHandler(kOtherClass, 0, &root, 0, 0, 0, 0), 0);
    EXPECT_TRUE(root.IsHeard(kClass));

    LegacyObject context(0x21);
    // The first failing receiver's answer comes back; every receiver hears the message.
    EXPECT_EQ(root.SendMessage(kClass, 2, &context, nullptr, nullptr), static_cast<obj_result_t>(0x80000046));
    // Only the second receiver registered for this class, so its answer comes back.
    EXPECT_EQ(root.SendMessage(kOtherClass, 3, nullptr, nullptr, nullptr),
              static_cast<obj_result_t>(0x8000004B));
    EXPECT_EQ(first.Object()->UnregisterMessageHandler(kOtherClass, &root), vantor::kObjNotFound);
    ASSERT_EQ(first.Object()->Close(), 0);
    // Closing the first receiver also ended its registration, so the second one's answer is now
    // the first failure.
    EXPECT_EQ(root.SendMessage(kClass, 4, nullptr, nullptr, nullptr), static_cast<obj_result_t>(0x8000004B));
    // Unregistering names one class; the registration for the other class stays until the receiver
    // is closed.
    ASSERT_EQ(second.Object()->UnregisterMessageHandler(kClass, &root), 0);
    EXPECT_FALSE(root.IsHeard(kClass));
    EXPECT_TRUE(root.IsHeard(kOtherClass));
    ASSERT_EQ(second.Object()->Close(), 0);
    EXPECT_FALSE(root.IsHeard(kOtherClass));
    EXPECT_EQ(root.SendMessage(kOtherClass, 5, nullptr, nullptr, nullptr), 0);

    // Messages 1 and 5 are absent because no receiver was registered for their class when they
    // were sent.
    EXPECT_EQ(Receiver::heard,
              (std::vector<std::string>{"first 2 context", "second 2 context", "second 3", "second 4"}));
    EXPECT_EQ(root.Close(), vantor::kObjBadState) << "the root is not closed";
}

TEST(LegacyObjectTest, TheRootIsAnsweredInTheLocator) {
    ozu::objptr_t<RootLocator> root;
    ASSERT_EQ(CreateRootLocator(root.Ref()), ozu::sOk);
    ASSERT_EQ(AddLegacyRoot(*root), ozu::sOk);
    ozu::objptr_t<vantor::ILegacyRoot> legacy;
    ASSERT_EQ(ozu::GetInterface(root, legacy.Ref()), ozu::sOk);
    ASSERT_NE(legacy->GetRootObject(), nullptr);
    EXPECT_EQ(legacy->GetRootObject()->Kind(), 0u);
    root->Clear();
}

}  // namespace
}  // namespace platform
