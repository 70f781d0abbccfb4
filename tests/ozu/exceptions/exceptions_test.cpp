/*
 * Checks the texts, result codes and lifetime of the framework's exception classes. An exception
 * may carry a detail block with its what text, call stack and properties; copies and clones share
 * that block, so a change made through one is seen through the others. GetResult looks for a code
 * among the properties and falls back to eExceptionWithoutResult. Text streamed into an exception
 * becomes its message, which GetDescription joins with the code and ToString with the file
 * position.
 */
#include "ozu/exceptions/exceptions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "ozu/meta/describe.h"

namespace ozu {
namespace {

using types::string16_t;

// Takes the length from the string itself, so text with a zero character inside is compared whole.
std::u16string Text(const string16_t& text) {
    return std::u16string(text.data(), text.size());
}

// Builds the exception under test; each row throws nothing, it only constructs.
using Factory = std::function<std::unique_ptr<Exception>()>;

struct DescriptionCase {
    const char* name;
    // Each row has its own class and constructor arguments, so it supplies a function that returns
    // the object through its base class.
    Factory make;
    const char* what;
    std::u16string description;
    result_t result;
};

TEST(FrameworkException, WhatDescriptionAndResultOfEveryClass) {
    // A description is the message, a colon, the code in eight hex digits and the code's name in
    // brackets. Without a message it starts at the code, and a code with no known name reads
    // "Unknown result code". GetInterfaceException adds the interface id, padded to eight digits:
    // 0xA becomes 0x0000000a.
    const DescriptionCase cases[] = {
        {"result check", [] { return std::make_unique<CheckResultFailedException>("a.cpp", 12, eFail); },
         "CheckResultFailedException", u"0x8000004b (Unspecified error)", eFail},
        {"result check with text",
         [] {
             auto e = std::make_unique<CheckResultFailedException>("a.cpp", 12, eFail);
             *e << "Cannot get interface";
             return e;
         },
         "CheckResultFailedException", u"Cannot get interface: 0x8000004b (Unspecified error)", eFail},
        {"success code", [] { return std::make_unique<ResultCodeException>("a.cpp", 1, sFalse); },
         "ResultCodeException", u"0x00000001 (False)", sFalse},
        {"platform code without text",
         [] { return std::make_unique<ResultCodeException>("a.cpp", 1, static_cast<result_t>(0x8001010A)); },
         "ResultCodeException", u"0x8001010a (Unknown result code)", static_cast<result_t>(0x8001010A)},
        {"message",
         [] { return std::make_unique<ResultCodeException>("a.cpp", 1, u"Cannot open", eInvalidArgument); },
         "ResultCodeException", u"Cannot open: 0x80000046 (Invalid argument)", eInvalidArgument},
        {"interface",
         [] { return std::make_unique<GetInterfaceException>("a.cpp", 1, eNoInterface, 0x6EF3329B); },
         "GetInterfaceException", u"0x80000001 (Interface not supported): iid:0x6ef3329b", eNoInterface},
        {"interface id padded",
         [] { return std::make_unique<GetInterfaceException>("a.cpp", 1, eNoInterface, 0xA); },
         "GetInterfaceException", u"0x80000001 (Interface not supported): iid:0x0000000a", eNoInterface},
        {"argument", [] { return std::make_unique<InvalidArgumentException>("a.cpp", 1, u"Bad name"); },
         "InvalidArgumentException", u"Bad name: 0x80000046 (Invalid argument)", eInvalidArgument},
        {"unexpected result",
         [] {
             return std::make_unique<InvalidResultException>("a.cpp", 1, u"No meta info provider", eNotFound);
         },
         "InvalidResultException", u"No meta info provider: 0x8000004c (Not found)", eNotFound},
        {"system", [] { return std::make_unique<SystemException>("a.cpp", 1, u"", ResultFromErrno(2)); },
         "SystemException", u"0x80010102 (File not found)", static_cast<result_t>(0x80010102)},
        {"time",
         [] {
             return std::make_unique<datetime::TimeSystemError>("datetime", 3, u"Cannot get system time",
                                                                eInvalidArgument);
         },
         "TimeSystemError", u"Cannot get system time: 0x80000046 (Invalid argument)", eInvalidArgument},
        {"check with texts",
         [] {
             // This class carries no result code, so its description is the streamed text alone.
             auto e = std::make_unique<CheckFailedException>("a.cpp", 1);
             *e << "NULL settings in " << std::string("SetNetSettingsUnsafe");
             return e;
         },
         "CheckFailedException", u"NULL settings in SetNetSettingsUnsafe", eExceptionWithoutResult},
    };
    for (const DescriptionCase& c : cases) {
        // Adds the row's name to a failure, which would otherwise point only at the shared lines
        // below.
        SCOPED_TRACE(c.name);
        const std::unique_ptr<Exception> e = c.make();
        EXPECT_STREQ(e->what(), c.what);
        EXPECT_EQ(Text(e->GetDescription()), c.description);
        EXPECT_EQ(e->GetResult(), c.result);
    }
}

TEST(FrameworkException, ToStringNamesWhatDescriptionAndPosition) {
    const CheckResultFailedException e("a.cpp", 12, eFail);
    // The text ends with a blank after the position, and the comparison includes it.
    EXPECT_EQ(Text(e.ToString()),
              u"CheckResultFailedException - 0x8000004b (Unspecified error). At a.cpp(12) ");
    // The line number is signed and is printed as given.
    CheckFailedException check("src/x.cpp", -3);
    check << "x";
    EXPECT_EQ(Text(check.ToString()), u"CheckFailedException - x. At src/x.cpp(-3) ");
}

TEST(FrameworkException, TextsAreAppendedInCallOrderAndTheThrownTypeIsKept) {
    try {
        // A throw uses the static type of its operand. The << chain must therefore return the
        // derived class; if it returned a base class, the object would be thrown as that base and
        // this handler would not match.
        throw CheckResultFailedException("a.cpp", 1, eFail) << "Cannot " << std::string("open ") << "file";
    } catch (const CheckResultFailedException& e) {
        EXPECT_EQ(Text(e.Message()), u"Cannot open file");
    }
    try {
        // The constructor's message is empty, so the streamed text is the whole message, with no
        // separator before it.
        throw datetime::TimeSystemError("t.cpp", 1, u"", eFail) << "late";
    } catch (const datetime::TimeSystemError& e) {
        EXPECT_EQ(Text(e.Message()), u"late");
    }
}

TEST(FrameworkException, StandardStringsAreDecodedWithTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the text behind the returned
    // pointer.
    const std::string saved = previous != nullptr ? previous : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    CheckFailedException e("a.cpp", 1);
    // The bytes C3 A9 decode to one character, giving four for the first string. FF cannot start a
    // UTF-8 sequence, and that whole string is dropped. The third keeps its zero, so 4 + 0 + 3
    // makes the 7 characters expected.
    e << std::string("caf\xC3\xA9") << std::string("\xFF bad") << std::string("a\0b", 3);
    EXPECT_EQ(Text(e.Message()), std::u16string(u"caf\u00E9a\0b", 7));
    // The locale belongs to the whole process, so later tests would inherit it. The ASSERT above
    // leaves early only when the locale was not changed.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(FrameworkException, WithoutDetailBlock) {
    // Built from a position alone, this exception has no detail block. Its queries must cope with
    // that and return defaults or null.
    const exception e("a.cpp", 5);
    EXPECT_STREQ(e.what(), "Unknown exception");
    EXPECT_EQ(e.Detail(), nullptr);
    EXPECT_EQ(e.FindProperty("ozu.result"), nullptr);
    EXPECT_EQ(e.GetResult(), eExceptionWithoutResult);
}

TEST(FrameworkException, WhatTextOfAnyLengthIsKept) {
    // The texts are 0, 17, 23 and more than 23 bytes long. The empty one must stay empty and not
    // turn into "Unknown exception".
    for (const char* what : {"", "Expression failed", "exactly twenty-three b.",
                             "a what text of more than twenty-three bytes"}) {
        const exception e("a.cpp", 1, what, eFail);
        EXPECT_STREQ(e.what(), what);
    }
}

TEST(FrameworkException, OnlyResultChecksCaptureTheCallStack) {
    const CheckResultFailedException checked("a.cpp", 1, eFail);
    ASSERT_NE(checked.Detail(), nullptr);
    EXPECT_FALSE(checked.Detail()->CallStack().empty());
    // The stored what text differs from what(), which gives the class name for this type.
    EXPECT_STREQ(checked.Detail()->What(), "Expression failed");

    const ResultCodeException plain("a.cpp", 1, eFail);
    ASSERT_NE(plain.Detail(), nullptr);
    EXPECT_TRUE(plain.Detail()->CallStack().empty());
    EXPECT_STREQ(plain.Detail()->What(), "");

    // A huge argument gives an empty stack and not an error, while 0 gives at least one frame.
    EXPECT_TRUE(detail::CaptureCallStack(1u << 20).empty());
    EXPECT_FALSE(detail::CaptureCallStack(0).empty());
}

TEST(FrameworkException, SetResultTwiceKeepsOnePropertyThatAllCopiesSee) {
    ResultCodeException e("a.cpp", 1, eFail);
    // Copied before the result changes, so finding eNotFound through it shows that both use one
    // block.
    const ResultCodeException copy(e);
    e.SetResult(eNotFound);
    // The second result replaces the first; a further property would leave two under one name.
    EXPECT_EQ(e.Detail()->Properties().size(), 1u);
    const detail::ExceptionProperty* property = e.FindProperty("ozu.result");
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->typeCode, 20u);
    EXPECT_EQ(property->valueTypeId, 0x2B193A6Fu);
    EXPECT_EQ(copy.GetResult(), eNotFound);
}

TEST(FrameworkException, CopiesShareTheBlockUntilTheLastOneGoes) {
    auto first = std::make_unique<CheckResultFailedException>("a.cpp", 1, eFail);
    *first << "message";
    // This pointer does not own the block. It stays valid after first is gone only because the
    // clone still holds the block.
    const detail::ExceptionData* block = first->Detail();
    const size_t frames = block->CallStack().size();
    // Clone returns a raw pointer that the caller must delete, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<Exception> clone(first->Clone());
    first.reset();
    ASSERT_EQ(clone->Detail(), block);
    EXPECT_EQ(clone->Detail()->CallStack().size(), frames);
    EXPECT_EQ(clone->GetResult(), eFail);
    EXPECT_EQ(Text(clone->Message()), u"message");
    // The clone is made through a virtual class but must keep the full type of the original.
    EXPECT_NE(dynamic_cast<CheckResultFailedException*>(clone.get()), nullptr);
}

TEST(FrameworkException, RethrowThrowsTheClassItselfExceptForTimeErrors) {
    struct Case {
        std::unique_ptr<Exception> exception;
        const char* rethrownWhat;
    };
    // Only the last row changes class when rethrown: a TimeSystemError arrives as a
    // SystemException.
    Case cases[] = {
        {std::make_unique<CheckResultFailedException>("a.cpp", 1, eFail), "CheckResultFailedException"},
        {std::make_unique<GetInterfaceException>("a.cpp", 1, eNoInterface, 7), "GetInterfaceException"},
        {std::make_unique<CheckFailedException>("a.cpp", 1), "CheckFailedException"},
        {std::make_unique<datetime::TimeSystemError>("a.cpp", 1, u"", eFail), "SystemException"},
    };
    for (const Case& c : cases) {
        try {
            c.exception->Rethrow();
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.rethrownWhat);
            // The rethrown object shares the block of the original, so its message, stack and
            // properties are not lost.
            EXPECT_EQ(e.Detail(), c.exception->Detail());
        }
    }
    try {
        datetime::TimeSystemError("a.cpp", 1, u"", eFail).Rethrow();
    } catch (const datetime::TimeSystemError&) {
        ADD_FAILURE() << "caught as a time error";
    } catch (const SystemException& e) {
        // typeid looks at the object itself, so this accepts exactly SystemException and no class
        // derived from it.
        EXPECT_EQ(typeid(e), typeid(SystemException));
    }
}

// Sets properties that only the platform's throw sites write.
class PropertyException : public exception {
public:
    PropertyException() : exception("p.cpp", 1) {}
    template <typename T>
    void Set(std::string_view name, SerKind kind, const T& value) {
        // The kind is passed beside T and nothing here ties the two together, so a caller must
        // name the kind that fits its value.
        SetProperty(name, static_cast<uint32_t>(kind), 0,
                    detail::DescribedObject(meta::DescriptorOf<T>(), &value));
    }
};

TEST(FrameworkException, ResultComesFromTheFirstMeaningfulProperty) {
    struct Case {
        const char* name;
        std::function<void(PropertyException&)> set;
        result_t result;
    };
    // A number under os.result is translated as an errno, so 13 gives eAccessDenied, while a
    // module name gives ePlatformError. An os.result of another kind is skipped, and names must
    // match in full, so "ozu.results" does not count.
    const Case cases[] = {
        {"errno", [](PropertyException& e) { e.Set("os.result", SerKind::UInt32, uint32_t{13}); },
         eAccessDenied},
        {"module",
         [](PropertyException& e) {
             e.Set("os.module_result", SerKind::String8, types::string8_t("libx.so"));
         },
         ePlatformError},
        {"own result first",
         [](PropertyException& e) {
             // The errno is set first, so the expected eNotFound shows that ozu.result wins by its
             // name and not by the order of setting.
             e.Set("os.result", SerKind::UInt32, uint32_t{13});
             e.Set("ozu.result", SerKind::Int32, int32_t{eNotFound});
         },
         eNotFound},
        {"errno of the wrong type",
         [](PropertyException& e) { e.Set("os.result", SerKind::Int64, int64_t{13}); },
         eExceptionWithoutResult},
        {"name that only starts alike",
         [](PropertyException& e) { e.Set("ozu.results", SerKind::Int32, int32_t{eFail}); },
         eExceptionWithoutResult},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyException e;
        c.set(e);
        EXPECT_EQ(e.GetResult(), c.result);
    }
}

TEST(FrameworkException, PropertyNamesAreLimitedTo31Bytes) {
    PropertyException e;
    e.Set(std::string(31, 'n'), SerKind::Int32, int32_t{1});
    EXPECT_NE(e.FindProperty(std::string(31, 'n')), nullptr);
    // One byte over the limit is refused with bad_alloc, not shortened, so two long names cannot
    // merge into one.
    EXPECT_THROW(e.Set(std::string(32, 'n'), SerKind::Int32, int32_t{1}), std::bad_alloc);
}

TEST(FrameworkException, CheckResultMacroThrowsOnFailureOnly) {
    // sFalse is 1, not zero, yet it counts as success. Failures are the codes with the top bit
    // set, such as 0x8000004b.
    EXPECT_NO_THROW(OZU_CHECK_RESULT(sFalse, "never"));
    try {
        // The second argument is a chain of << that starts with a plain literal, so it makes sense
        // only once the macro puts the exception to its left.
        OZU_CHECK_RESULT(eNotFound, "Cannot find " << std::string("x"));
        ADD_FAILURE() << "nothing thrown";
    } catch (const CheckResultFailedException& e) {
        EXPECT_EQ(e.GetResult(), eNotFound);
        EXPECT_EQ(Text(e.Message()), u"Cannot find x");
        // The macro records the file where it is used, not the header that defines it.
        EXPECT_STREQ(e.File(), __FILE__);
    }
}

}  // namespace
}  // namespace ozu
