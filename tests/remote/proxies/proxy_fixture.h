#pragma once
// Doubles for the tests of the role-checked proxies: fake components built from an interface's remote
// declaration that record every call (with the address of the credential and a copy of the initiator
// they were handed), the proxy in
// its connection over a vorn_test::ComponentLocator, and the role x method matrix that every proxy must
// pass.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ozu/containers/allocator.h"
#include "ozu/exceptions/exceptions.h"
#include "ozu/trace/recording_tracer.h"
#include "qel_common/types/initiator_info.h"
#include "remote/proxies/frame/proxy_frame.h"
#include "remote/user_aware_proxy/contained_object.h"
#include "tests/support/fake_locator.h"
#include "tests/support/stack_object.h"

namespace proxy_test {

using Credential = ozu::optional_t<qel::UserCred>;

using vorn_test::ComponentLocator;

// The owner that a contained proxy forwards its counting to.
class Owner final : public vorn_test::StackObject<ozu::IObject> {};

struct RecordedCall {
    std::string method;
    std::vector<const void*> arguments;           // valid only during the call
    const Credential* credential = nullptr;       // the credential argument the component was handed
    std::optional<qel::InitiatorInfo> initiator;  // the initiator argument it was handed
};

// A component that answers every method of I with `answer`, or with onCall when it is set.
template <class I>
class FakeComponent : public vorn_test::StackObject<I> {
public:
    std::vector<RecordedCall> Calls() const {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    result_t answer = ozu::sOk;
    std::function<result_t(const RecordedCall&)> onCall;

protected:
    template <class... A>
    result_t Record(const char* method, std::tuple<A...> arguments) const {
        RecordedCall call{method, {}, nullptr, std::nullopt};
        std::apply(
            [&](auto&&... argument) {
                (call.arguments.push_back(static_cast<const void*>(std::addressof(argument))), ...);
                (NoteCredential<decltype(argument)>(call, argument), ...);
            },
            arguments);
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(call);
        }
        return onCall ? onCall(call) : answer;
    }

private:
    template <class A, class V>
    static void NoteCredential(RecordedCall& call, const V& value) {
        if constexpr (std::is_same_v<A, const Credential&>) {
            call.credential = &value;
        } else if constexpr (std::is_same_v<A, const qel::InitiatorInfo&>) {
            call.initiator = value;
        }
    }

    mutable std::mutex m_mutex;
    mutable std::vector<RecordedCall> m_calls;
};

#define PROXY_TEST_FAKE_METHOD(name, parameters, arguments, ...)     \
    result_t name parameters __VA_ARGS__ override {                  \
        return this->Record(#name, std::forward_as_tuple arguments); \
    }

// A fake of Interface from its remote declaration METHODS.
#define PROXY_TEST_FAKE(Class, Interface, METHODS)                      \
    class Class final : public ::proxy_test::FakeComponent<Interface> { \
    public:                                                             \
        METHODS(PROXY_TEST_FAKE_METHOD)                                 \
    }

// The proxy as its owner embeds it, with a connection record.
template <class Proxy>
struct Connection {
    explicit Connection(vorn_test::FakeLocator& locator, Credential credential = {}) {
        record.cred = std::move(credential);
        proxy.emplace(&owner, &locator, &record);
    }

    Owner owner;
    qel::remote::AccessRecord record;
    std::optional<qel::ContainedObject<Proxy>> proxy;
};

inline Credential CredentialOf(std::uint32_t role, std::uint32_t uid = 1000,
                               const char16_t* name = u"alice") {
    qel::UserCred cred;
    cred.uid = uid;
    cred.userName = name;
    cred.pid = 4242;
    cred.role = static_cast<qel::Role::Type>(role);
    return cred;
}

// What a remote caller may send in the hope of speaking for someone else.
inline Credential ForgedCredential() {
    return CredentialOf(qel::Role::Admin | qel::Role::User | qel::Role::Auditor, 0, u"root");
}

// An initiator that claims the security center and root.
inline qel::InitiatorInfo ForgedInitiator() {
    return {qel::types::Initiator::SecurityCenter, qel::UserInfo{0, u"root"}};
}

// The value types of a method's parameters.
template <class M>
struct Parameters;
template <class C, class... P>
struct Parameters<result_t (C::*)(P...)> {
    using type = std::tuple<std::remove_cvref_t<P>...>;
};
template <class C, class... P>
struct Parameters<result_t (C::*)(P...) const> : Parameters<result_t (C::*)(P...)> {};

// Calls method with value-initialized arguments, forged in place of a credential and ForgedInitiator()
// in place of an initiator.
template <class C, class M>
result_t CallWithDefaults(C& object, M method, const Credential& forged) {
    typename Parameters<M>::type arguments{};
    const qel::InitiatorInfo initiator = ForgedInitiator();
    return std::apply(
        [&](auto&... argument) {
            return (object.*method)([&]() -> decltype(auto) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(argument)>, Credential>) {
                    return static_cast<const Credential&>(forged);
                } else if constexpr (std::is_same_v<std::remove_cvref_t<decltype(argument)>,
                                                    qel::InitiatorInfo>) {
                    return static_cast<const qel::InitiatorInfo&>(initiator);
                } else {
                    return (argument);
                }
            }()...);
        },
        arguments);
}

// Calls method number index of I's remote declaration on object.
template <class I>
result_t CallMethod(I& object, std::size_t index, const Credential& forged) {
    constexpr auto& methods = ozu::remoting::RemoteInterface<I>::kMethods;
    result_t result = ozu::eFail;
    std::size_t current = 0;
    std::apply(
        [&](auto... method) {
            ((current++ == index ? (void)(result = CallWithDefaults(object, method, forged)) : (void)0), ...);
        },
        methods);
    return result;
}

// One method as a control connection must see it.
struct ExpectedMethod {
    const char* signature;          // the text traced after the class name
    const char* check;              // the check's text; null for a method refused to everyone
    const char* warning = nullptr;  // the warning a refused method traces, when it has one
};

struct Check {
    const char* text;
    std::uint32_t mask;
    const char* denial;
};

inline constexpr Check kChecks[] = {
    {"AdminAccess()", 1, "Admin access required"},
    {"UserAccess()", 3, "User access required"},
    {"AuditorAccess()", 5, "Auditor access required"},
    {"AuditorOrUserAccess()", 7, "Auditor or user access required"},
};

inline const Check& CheckOf(const char* text) {
    for (const Check& check : kChecks) {
        if (std::string(check.text) == text) {
            return check;
        }
    }
    ADD_FAILURE() << "no check " << text;
    return kChecks[0];
}

// A failed-check line split into its source location and the rest.
struct FailedCheckLine {
    std::string file;
    std::string line;
    std::string rest;
};

inline FailedCheckLine SplitFailedCheck(const std::string& text) {
    const std::size_t open = text.find('(');
    const std::size_t colon = text.rfind(':', open);
    if (open == std::string::npos || colon == std::string::npos) {
        return {"", "", text};
    }
    return {text.substr(0, colon), text.substr(colon + 1, open - colon - 1), text.substr(open)};
}

inline std::string FailedCheckText(const char* expression, result_t result, const std::string& message) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
    const std::string_view name = ozu::ResultCodeToText(result);
    return std::string("(") + expression + "),(OZU_SUCCEEDED(_result)) failed: result = " + code +
           (name.empty() ? "" : " (" + std::string(name) + ")") + message;
}

// Expects line to be the failed-check record of expression at a line of sourceFile.
inline void ExpectFailedCheck(const ozu::RecordingTracer::Line& line, const char* sourceFile,
                              const char* expression, result_t result, const std::string& message) {
    EXPECT_EQ(line.level, ozu::eTraceError);
    const FailedCheckLine parts = SplitFailedCheck(line.text);
    EXPECT_TRUE(parts.file.ends_with(sourceFile)) << line.text;
    EXPECT_FALSE(parts.line.empty()) << line.text;
    EXPECT_EQ(parts.line.find_first_not_of("0123456789"), std::string::npos) << line.text;
    EXPECT_EQ(parts.rest, FailedCheckText(expression, result, message));
}

struct Caller {
    const char* name;
    bool present;
    std::uint32_t role;
};

inline constexpr Caller kCallers[] = {
    {"admin", true, qel::Role::Admin},
    {"user", true, qel::Role::User},
    {"auditor", true, qel::Role::Auditor},
    {"user and auditor", true, qel::Role::User | qel::Role::Auditor},
    {"no role", true, 0},
    {"bits above the role byte", true, 0x100 | 0x200 | 0x400},
    {"no credential", false, 0},
};

// Every caller against every method of Proxy: an allowed call reaches the component once, with the
// connection's own credential (and an initiator of kind User naming the connection's user in place of
// a forged one), and its result comes back unchanged; any other call is answered
// eAccessDenied with the signature and failed-check records and never fetches the component.
template <class Proxy, class Fake>
void ExpectRoleMatrix(std::span<const ExpectedMethod> expected, const char* sourceFile) {
    using Served = typename Proxy::Served;
    constexpr std::size_t kCount =
        std::tuple_size_v<decltype(ozu::remoting::RemoteInterface<Served>::kMethods)>;
    ASSERT_EQ(expected.size(), kCount);
    constexpr result_t kAnswer = static_cast<result_t>(0xA6410008);
    const std::string prefix = std::string("virtual result_t ") + Proxy::kDescription.className + "::";

    for (const Caller& caller : kCallers) {
        SCOPED_TRACE(caller.name);
        ComponentLocator locator;
        Fake component;
        component.answer = kAnswer;
        locator.Offer<Served>(&component);
        Connection<Proxy> connection(locator, caller.present ? CredentialOf(caller.role) : Credential{});
        bool anyAllowed = false;

        for (std::size_t index = 0; index < kCount; ++index) {
            const ExpectedMethod& method = expected[index];
            SCOPED_TRACE(method.signature);
            const bool allowed = method.check != nullptr && caller.present &&
                                 (caller.role & 0xFF & CheckOf(method.check).mask) != 0;
            const std::size_t linesBefore = locator.tracer.Lines().size();
            const std::size_t callsBefore = component.Calls().size();

            const result_t result = CallMethod<Served>(*connection.proxy, index, ForgedCredential());

            const auto allLines = locator.tracer.Lines();
            const std::vector<ozu::RecordingTracer::Line> lines(allLines.begin() + linesBefore,
                                                                allLines.end());
            const auto calls = component.Calls();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0].level, ozu::eTraceDebug);
            EXPECT_EQ(lines[0].text, prefix + method.signature);
            if (allowed) {
                anyAllowed = true;
                EXPECT_EQ(result, kAnswer);
                EXPECT_EQ(lines.size(), 1u);
                ASSERT_EQ(calls.size(), callsBefore + 1);
                const RecordedCall& call = calls.back();
                EXPECT_TRUE(std::string(method.signature).starts_with(call.method + "("));
                if (std::string(method.signature).find("ozu::optional_t<qel::UserCred>") !=
                    std::string::npos) {
                    EXPECT_EQ(call.credential, &connection.record.cred);
                }
                if (std::string(method.signature).find("qel::InitiatorInfo") != std::string::npos) {
                    ASSERT_TRUE(call.initiator.has_value());
                    EXPECT_EQ(call.initiator->initiator, qel::types::Initiator::User);
                    ASSERT_TRUE(call.initiator->user.has_value());
                    EXPECT_EQ(call.initiator->user->uid, 1000u);
                    EXPECT_EQ(call.initiator->user->name, ozu::types::string16_t(u"alice"));
                }
            } else {
                EXPECT_EQ(result, ozu::eAccessDenied);
                EXPECT_EQ(calls.size(), callsBefore);
                if (method.check == nullptr && method.warning == nullptr) {
                    EXPECT_EQ(lines.size(), 1u);
                } else if (method.check == nullptr) {
                    ASSERT_EQ(lines.size(), 2u);
                    EXPECT_EQ(lines[1].level, ozu::eTraceWarning);
                    EXPECT_EQ(lines[1].text, method.warning);
                } else {
                    ASSERT_EQ(lines.size(), 2u);
                    const Check& check = CheckOf(method.check);
                    ExpectFailedCheck(lines[1], sourceFile, check.text, ozu::eAccessDenied, check.denial);
                }
            }
        }
        EXPECT_EQ(locator.Fetches<Served>(), anyAllowed ? 1 : 0);
    }
}

// While the locator cannot give Proxy's component, an administrator's call of its first method returns
// the locator's code with the fetch-failure record of the proxy's source file, naming the interface, and
// every call asks the locator again.
template <class Proxy>
void ExpectMissingComponent(const char* sourceFile, const std::string& interfaceName) {
    using Served = typename Proxy::Served;
    ComponentLocator locator;
    locator.Refuse<Served>(ozu::eNotFound);
    Connection<Proxy> connection(locator, CredentialOf(qel::Role::Admin));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(CallMethod<Served>(*connection.proxy, 0, Credential{}), ozu::eNotFound);
        EXPECT_EQ(locator.Fetches<Served>(), attempt);
    }
    const auto lines = locator.tracer.Lines();
    ASSERT_EQ(lines.size(), 4u);
    ExpectFailedCheck(lines[1], sourceFile, "Get(GetServiceLocator())", ozu::eNotFound,
                      "Cannot get " + interfaceName + " interface");
}

// Method number index of Proxy, called by an administrator, turns every exception of the component into
// the result the framework's exception manager gives it, traced at level 300.
template <class Proxy, class Fake>
void ExpectExceptionsBecomeResults(std::size_t index) {
    using Served = typename Proxy::Served;
    struct Thrown {
        const char* name;
        std::function<void()> raise;
        result_t result;
    };
    const Thrown cases[] = {
        {"result code exception",
         [] { throw ozu::ResultCodeException(__FILE__, __LINE__, static_cast<result_t>(0xA6410003)); },
         static_cast<result_t>(0xA6410003)},
        {"standard exception", [] { throw std::runtime_error("component failed"); },
         ozu::eExceptionWithoutResult},
        {"anything else", [] { throw 42; }, ozu::eUnknownException},
    };
    for (const Thrown& c : cases) {
        SCOPED_TRACE(c.name);
        ComponentLocator locator;
        Fake component;
        component.onCall = [&](const RecordedCall&) -> result_t {
            c.raise();
            return ozu::sOk;
        };
        locator.Offer<Served>(&component);
        Connection<Proxy> connection(locator, CredentialOf(qel::Role::Admin));
        EXPECT_EQ(CallMethod<Served>(*connection.proxy, index, Credential{}), c.result);
        const auto lines = locator.tracer.Lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].level, ozu::eTraceError);
    }
}

// Method number index of Proxy lets an exception of the component reach the caller.
template <class Proxy, class Fake>
void ExpectExceptionsPass(std::size_t index) {
    using Served = typename Proxy::Served;
    ComponentLocator locator;
    Fake component;
    component.onCall = [](const RecordedCall&) -> result_t { throw std::runtime_error("component failed"); };
    locator.Offer<Served>(&component);
    Connection<Proxy> connection(locator, CredentialOf(qel::Role::Admin));
    EXPECT_THROW(CallMethod<Served>(*connection.proxy, index, Credential{}), std::runtime_error);
}

}  // namespace proxy_test
