/*
 * Throws exceptions of several kinds and compares the text made from them. TextOf runs a thrower
 * and asks CurrentExceptionText from inside the catch block, while the last test also hands an
 * exception pointer to ExceptionText directly.
 */
#include "qel_common/tools/exception_text/exception_text.h"

#include <gtest/gtest.h>

#include <boost/exception/errinfo_file_name.hpp>
#include <boost/exception/info.hpp>
#include <stdexcept>

#include "ozu/exceptions/exceptions.h"

namespace qel::tools {
namespace {

template <class Throw>
std::string TextOf(Throw&& thrower) {
    try {
        thrower();
    } catch (...) {
        // The call has to stay inside the handler, since only there is an exception current.
        return CurrentExceptionText();
    }
    // Returned when the thrower comes back normally, so that the comparison fails with a readable
    // text.
    return "nothing thrown";
}

TEST(ExceptionTextTest, FrameworkExceptionGivesItsDescription) {
    const std::string text = TextOf([] {
        throw ozu::ResultCodeException("file.cpp", 7, ozu::types::string16_t(u"cannot open"),
                                       ozu::eInvalidArgument);
    });
    // The description is followed by the result code in hex and its meaning; the file name and
    // line given to the exception do not appear.
    EXPECT_EQ(text, "cannot open: 0x80000046 (Invalid argument)");
}

TEST(ExceptionTextTest, DescriptionTheLocaleCannotShowComesAsUtf8) {
    // The test runs in the "C" locale, which has no character for U+00E9.
    const std::string text = TextOf([] {
        throw ozu::ResultCodeException("file.cpp", 7, ozu::types::string16_t(u"caf\u00e9"), ozu::eFail);
    });
    EXPECT_EQ(text, "caf\xC3\xA9: 0x8000004b (Unspecified error)");
}

TEST(ExceptionTextTest, BoostAndStandardExceptionsGiveTheDiagnosticText) {
    const std::string boostText = TextOf([] {
        throw boost::enable_error_info(std::runtime_error("disk gone")) << boost::errinfo_file_name("/tmp/x");
    });
    // The diagnostic text holds more than these parts, so the test searches for them instead of
    // comparing the whole.
    EXPECT_NE(boostText.find("disk gone"), std::string::npos) << boostText;
    EXPECT_NE(boostText.find("/tmp/x"), std::string::npos) << boostText;

    const std::string standardText = TextOf([] { throw std::out_of_range("index 9"); });
    EXPECT_NE(standardText.find("std::exception::what: index 9"), std::string::npos) << standardText;
}

TEST(ExceptionTextTest, AnythingElseIsUnknown) {
    EXPECT_EQ(TextOf([] { throw 42; }), "Unknown exception");
    // Even a thrown string is not shown; its type is not one the function reads text from.
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(std::string("text"))), "Unknown exception");
}

}  // namespace
}  // namespace qel::tools
